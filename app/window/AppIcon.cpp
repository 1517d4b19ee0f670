#include "app/window/AppIcon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace pelmora {

namespace {
#include "packaging/icons/pelmora.xpm"
} // namespace

const QIcon &AppIcon()
{
    // Read from the array itself: no image reader to set up, and no plugin to look for.
    static const QIcon icon(QPixmap::fromImage(QImage(pelmora_icon)));
    return icon;
}

} // namespace pelmora
