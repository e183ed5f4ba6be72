#pragma once
// The small pictures of the extract and file dialogs, drawn by us: the
// channel picture (a television) and the tip picture (a light bulb).
#include <QPixmap>

class QAction;
class QObject;

namespace vornix {

QPixmap ChannelPicture(int size);
QPixmap TipPicture(int size);
// Toolbar glyphs: "back", "up", "desktop", "view", "tree", "new".
QPixmap ToolGlyph(const char* kind, int size);
// A browsing toolbar's button: a glyph without caption (Tag -1) whose hint
// is the text id `hint`, the theme's `icon` else our `glyph` (none when
// null).
QAction* NavAction(QObject* parent, const char* name, int hint, const char* icon, const char* glyph);

}  // namespace vornix
