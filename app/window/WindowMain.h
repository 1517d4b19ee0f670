#pragma once

#include <functional>

class QWidget;

namespace pelmora {

// The whole program: the command line, then the headless work or the window until it is
// closed; returns the exit status. onShown, where given, is called with the main window once
// it has been shown (the start-up benchmark watches for its first frame there).
int RunPelmora(int argc, char *argv[], const std::function<void(QWidget &)> &onShown = {});

} // namespace pelmora
