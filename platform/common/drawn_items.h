#pragma once
// A frame's draws (collectFrame's, in stage coordinates) as the output pixels a painter that draws
// again only what changed (damage.h) compares from frame to frame. The window's painters and the
// browser's canvas both list their frames so.
#include <vector>

#include "engine/compose.h"
#include "platform/common/damage.h"
#include "platform/common/letterbox.h"

namespace wob {

// Each draw of `cmds` through the letterbox: its image's id, its transform to output pixels, its
// alpha in 255ths and the output pixels it can change (a pixel more all round, where smoothing
// reaches past the image's edge), within `shown`, the output pixels that show the game. A draw that
// shows nothing there (no image, no pixels, an alpha that rounds to none, wholly outside) is left
// out; `from` gets the command each item comes from.
void drawnItems(const std::vector<DrawCmd>& cmds, const Letterbox& lb, const PixelRect& shown,
                std::vector<DrawnItem>& items, std::vector<const DrawCmd*>& from);

}  // namespace wob
