#pragma once

class QIcon;

namespace pelmora {

// The program's icon, for its windows and the application; made once, after the application.
const QIcon &AppIcon();

} // namespace pelmora
