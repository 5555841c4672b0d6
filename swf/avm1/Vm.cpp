#include "swf/avm1/Vm.h"
#include "swf/avm1/TextFieldClass.h"

#include <QDateTime>

namespace swf::avm1 {

Vm::Vm(int swfVersion) : m_version(swfVersion) {
    installBuiltins();
    installSound();
    installInput();
    m_textFields = std::make_unique<TextFields>(*this);
    m_builtinsMade = m_made;
    m_quietMade = m_made;
    m_nextCollection = m_made + 20000;
    if (qEnvironmentVariableIsSet("TOVALIN_GC_STRESS")) setCollectorStress(true);
}

Vm::~Vm() = default;

double Vm::wallClockMs() const {
    if (m_clockStart) return *m_clockStart + m_nowMs;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch());
}

void Vm::setRoot(SpriteInstance* root, const Dictionary* dictionary) {
    m_root = root;
    m_dictionary = dictionary;
}

} // namespace swf::avm1
