#pragma once

// The setters of the whole program: the start-up setters of the shell
// (KavInstallStartupSetters) and those of the parts built on the shell, which
// the shell itself cannot link: the start-up check of the program's version
// and the version maintenance dialog that "&Moduler .." opens. The program
// and the screenshot tool call it before KavStartProgram, so both start the
// same way.

namespace kav {

void KavInstallProgramSetters();

} // namespace kav
