#pragma once
// The small pictures of the extract and file dialogs, drawn by us: the
// channel picture (a television) and the tip picture (a light bulb).
#include <QPixmap>

namespace vornix {

QPixmap ChannelPicture(int size);
QPixmap TipPicture(int size);
// Toolbar glyphs: "back", "up", "desktop", "view", "tree", "new".
QPixmap ToolGlyph(const char* kind, int size);

}  // namespace vornix
