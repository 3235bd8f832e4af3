#pragma once

#include <string>

/// Before QApplication: when a fonts.conf lies beside the program and FONTCONFIG_FILE is not
/// set, points fontconfig at it, so that the font names the window asks for find Japanese
/// gothic fonts.
void prepareFontConfig(int argc, char **argv);

/// After QApplication: Qt-level substitutes for the Windows font names the window uses.
void installFontSubstitutions();

/// The fonts.conf in the program folder `folder`; empty when there is none.
std::string fontConfigBeside(const std::string &folder);
