#pragma once
// The commands of tovalin-pack, kept apart from main() so that tests can run
// them in-process. Each returns the exit status: 0 success, 1 not found or
// bad input, 2 wrong usage.
#include <QStringList>

#include <cstdio>

namespace pack {

struct Output {
    FILE* out = stdout;
    FILE* err = stderr;
};

int run(const QStringList& args, const Output& io = {});

} // namespace pack
