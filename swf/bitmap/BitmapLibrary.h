#pragma once
// The bitmaps of one loaded movie, decoded on first use and kept: the
// BitmapProvider that the painter asks for bitmap fills.
#include "swf/player/Movie.h"
#include "swf/render/Renderer.h"

#include <QImage>
#include <QString>

#include <map>

namespace swf {

class BitmapLibrary : public BitmapProvider {
public:
    // Follows `movie` (nullptr: none); a new load of it empties the cache.
    void setMovie(const Movie* movie);
    QImage bitmap(uint16_t characterId) override;
    // Why the last bitmap that failed could not be shown.
    const QString& lastError() const { return m_lastError; }

private:
    void sync();
    const Movie* m_movie = nullptr;
    uint64_t m_serial = 0;
    std::map<uint16_t, QImage> m_images;
    QString m_lastError;
};

} // namespace swf
