#pragma once
// The pictures of the operation prompts, drawn rather than shipped: a
// removable disk and a key.
#include <QPixmap>

namespace vornix {

// A disk of `size` x `size` pixels.
QPixmap DiskPicture(int size = 48);
// A key of `size` x `size` pixels.
QPixmap KeyPicture(int size = 48);

}  // namespace vornix
