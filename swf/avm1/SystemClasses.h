#pragma once
// The player's own objects that lesson movies touch but a children's player
// keeps to itself: System (capabilities, security, useCodepage),
// SharedObject (kept in memory for the run only), LocalConnection (answers,
// connects nothing), XMLSocket (never connects), ContextMenu and ContextMenuItem (objects with their
// properties; the player shows no menu); ASnative.
#include <string>

namespace swf::avm1 {

class Vm;
class Object;

void installSystem(Vm& vm, Object* global);
void installSharedObject(Vm& vm, Object* global);
void installLocalConnection(Vm& vm, Object* global);
void installXmlSocket(Vm& vm, Object* global);
void installContextMenu(Vm& vm, Object* global);
// The five characters XML text may not hold as entities (XmlClass.cpp).
std::string escapeXml(const std::string& s);
// ASnative: installed after the other built-ins, whose functions it numbers.
void installAsNative(Vm& vm, Object* global);

} // namespace swf::avm1
