#pragma once
// NetConnection, NetStream and Video for scripts that play FLV files: a
// connection to null (no server), a stream that plays a file of the
// movie's own folder on the frame clock with its status events, and
// attachVideo, which makes a video object show a stream. Nothing reaches
// the network: addresses with a scheme and paths that leave the movie's
// folder are refused with a line on the log.
namespace swf::avm1 {

class Vm;
class Object;

// Installs NetConnection, NetStream and Video on the global object.
void installNetStream(Vm& vm, Object* global);

} // namespace swf::avm1
