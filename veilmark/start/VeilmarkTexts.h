#pragma once

#include <span>

#include "common/ModuleMain.h"

// Veilmark's numbered texts: Japanese under n, English under n + 2000.
std::span<const ModuleMain::NumberedText> VeilmarkTexts();
