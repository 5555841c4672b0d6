// The global objects and classes of ActionScript 1/2 that lesson movies use.
#include "swf/avm1/Vm.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/DisplayApi.h"
#include "swf/avm1/DateClass.h"
#include "swf/avm1/NetStreamClass.h"
#include "swf/avm1/SystemClasses.h"
#include "swf/avm1/TextLoading.h"
#include "swf/player/Dictionary.h"
#include "swf/player/SpriteInstance.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace swf::avm1 {

void Vm::installBuiltins() {
    // Object.prototype first: every other object hangs below it.
    m_arena.push_back(std::make_unique<Object>(*this));
    m_objectProto = m_arena.back().get();
    m_objectProto->born = m_made++;
    m_functionProto = newObject(m_objectProto);
    m_objectProto->proto = nullptr;
    m_global = newObject();
    m_arrayProto = newObject();
    m_stringProto = newObject();
    m_numberProto = newObject();
    m_booleanProto = newObject();
    m_clipProto = newObject();
    m_errorProto = newObject();
    Vm& vm = *this;
    Object* g = m_global;

    installObjectClass();
    installArrayClass();
    installStringClass();
    installNumberClass();
    installErrorClass();
    installMathClass();
    installGlobalFunctions();
    // Key and Mouse: Input.cpp.
    installNetStream(vm, g);
    installDate(vm, g);
    installColorClass();
    const auto textLoads = installTextLoading(vm);
    installXml(vm, g, textLoads);
    installLoadVars(vm, g, textLoads);
    installSystem(vm, g);
    installSharedObject(vm, g);
    installLocalConnection(vm, g);
    installXmlSocket(vm, g);
    installContextMenu(vm, g);

    // MovieClip
    Object* clipCtor = newFunction([](Vm&, Object*, std::vector<Value>&) -> Value { return {}; }, m_clipProto);
    g->setOwn("MovieClip", clipCtor).flags |= kDontEnum;
    installClipMethods(m_clipProto);
    installAsNative(vm, g);
}

} // namespace swf::avm1
