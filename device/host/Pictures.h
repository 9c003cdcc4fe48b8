// Pictures over the wire. A picture is far larger than a frame of the wire,
// so the app host writes it as a PNG file into a folder that the client
// names and owns — an existing directory of this user, not a link, that
// nobody else may write to — and answers with the file's name and size. The
// client then moves the file where its user wants it. A host never writes
// anywhere else, and never follows a link when it writes.
//
//   screenshot  {path: "/dir/name.png", scale?: 3, chrome?: true}
//               → {path, width, height, scale, size: [points wide, points high]}
//   drag / edge-swipe  ... frames: {folder: "/dir", scale?: 3}
//               → the gesture's answer plus frames: {folder, files: ["frame-01.png" ...], strip: "strip.png"}
//
// A gesture with frames is the same gesture, touch for touch: the host lays
// the app out after every touch, as a turn of its run loop would, and keeps
// one picture per touch (the finger down, each move, the lift), then a strip
// of them all (of 24 spread evenly from first to last, for a longer gesture).
#pragma once

#include <nlohmann/json.hpp>

#include "UIKit/CoreGraphics.h"

namespace host {

struct AppHost;
class ControlServer;

void addPictureRequests(AppHost& app, ControlServer& server);

// A drag as uikit::drag makes it, with a picture after every touch; answers
// the "frames" part of the gesture's answer. Throws for a bad request.
nlohmann::json filmDrag(const AppHost& app, CGPoint from, CGPoint to, double duration, int steps,
                        const nlohmann::json& frames);

}  // namespace host
