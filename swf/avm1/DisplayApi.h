#pragma once
// The display built-ins of clips beyond playing: the drawing API, geometry
// (bounds, hit tests, coordinate spaces, flash.geom), masks and Stage.
#include "swf/avm1/Vm.h"
#include "swf/format/Types.h"
#include "swf/player/LocalFiles.h"

#include <QImage>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace swf::avm1 {

class DisplayBinding;

// beginFill, beginGradientFill, lineStyle, lineGradientStyle, moveTo,
// lineTo, curveTo, endFill, clear.
void installDrawing(Vm& vm, Object* clipProto);
// getBounds, getRect, hitTest, localToGlobal, globalToLocal, setMask,
// getSWFVersion and transform; the flash.geom classes (Point, Rectangle,
// Matrix, ColorTransform, Transform) and Stage on the global object.
void installGeometry(Vm& vm, Object* global, Object* clipProto);

// flash.display.BitmapData (Flash 8 movies) and a clip's attachBitmap; with
// them flash.filters and a clip's filters (FilterClasses.h).
void installBitmapData(Vm& vm, Object* global, Object* clipProto);
// MovieClipLoader and a clip's loadMovie: pictures (PNG, JPEG, GIF) in the
// movie's folder load into clips on the frame clock.
void installLoading(Vm& vm, Object* global, Object* clipProto);
// The file a script's URL names in the movie's folder (LocalFiles.h).
using swf::localFile;
// A picture file decoded, or a null image when it is none or too large.
QImage loadPicture(const std::string& path);

// A gradient fill from the arguments of beginGradientFill and
// lineGradientStyle (type, colors, alphas, ratios, matrix, spread,
// interpolation, focal point); nothing when they describe none.
std::optional<FillStyle> gradientFill(Vm& vm, const std::vector<Value>& args);
// A matrix object ({a, b, c, d, tx, ty} or {matrixType: "box", x, y, w, h,
// r}) in pixels, as a matrix in twips.
std::optional<Matrix> matrixFromObject(Vm& vm, Object* o);
// Starts a fill of the clip's drawing (as beginFill does) with `style`,
// showing `image` where the style is a bitmap's.
void beginDrawingFill(Object* clip, const FillStyle& style, const QImage& image);

// A clip's bounds in its own space (twips): its shapes, drawings and
// children; empty when it shows nothing.
QRectF clipBounds(const SpriteInstance& clip);
// _width and _height: the clip's bounds in its parent's space, in pixels.
double clipExtent(const SpriteInstance& clip, bool height);
// Setting _width or _height scales the clip along that axis.
void setClipExtent(SpriteInstance& clip, bool height, double pixels);
// The same for any display object whose own bounds are `local` (twips).
void setExtent(DisplayObject& obj, const QRectF& local, bool height, double pixels);
// The display properties of script objects of display objects that are no
// clips (video objects): `placed` finds an object's display object, null
// when it has left the stage; its size is its character's bounds.
std::unique_ptr<DisplayBinding> displayBinding(std::function<DisplayObject*(Object*)> placed);

} // namespace swf::avm1
