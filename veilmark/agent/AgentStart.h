#pragma once

struct InteractiveStart;

// The /B role: the clipboard agent's start in the windows module.
namespace AgentStart {

// Before the application exists: on Wayland only a focused program may read the clipboard, so
// the agent goes through XWayland (xcb) when DISPLAY is set and nobody chose a platform.
void ChoosePlatform();

// Opens FrmAgent (which loads the tray window); the application ends when the agent closes.
// Where the clipboard cannot be watched at all, says so in one line and ends the application.
void Open(const InteractiveStart& start);

}  // namespace AgentStart
