// The handheld's colour and open-file choosers, in place of the desktop's
// (which open wider than the screen and draw their title bars with a font a
// handheld lacks). Each is a full-screen dialog below the top bar, whose
// "ok" is the chooser's OK, with every control inside the screen at any
// pixels per inch. Their dialogs are resources/choosers.rc, which the
// program's resources must hold; every text comes through the framework's
// text lookup (FrameworkGetText), so a language file can replace it.
//
// Win32 only.
#pragma once

#include <windows.h>
#include <commdlg.h>

// Takes the fields of CHOOSECOLORW that describe the request: hwndOwner,
// rgbResult (the starting colour with CC_RGBINIT, else black) and
// lpCustColors (16 colours, shown and written back on OK). The chooser always
// shows its whole self, colour area and values too, as CC_FULLOPEN asks;
// hooks and templates are not taken. TRUE with the colour in rgbResult on
// OK; FALSE on Cancel, or for a record of the wrong size, with nothing
// changed.
BOOL HandheldChooseColour(CHOOSECOLORW* request);

// Takes the fields of OPENFILENAMEW that describe the request: hwndOwner,
// lpstrFilter with nFilterIndex (1 for the first; the type list offers each
// entry), lpstrFile with nMaxFile (a path already there names the folder to
// start in and the name to propose), lpstrInitialDir, lpstrTitle (empty: the
// built-in "Open") and the flags OFN_FILEMUSTEXIST and OFN_PATHMUSTEXIST.
// The chooser shows no read-only box (OFN_HIDEREADONLY is always in effect)
// and never changes the current folder (OFN_NOCHANGEDIR); hooks, templates
// and multiple selection are not taken. One file is chosen: a name in the
// current folder (a tap and OK, or a double tap) or a path typed in the name
// field. A path that with its
// terminating zero does not fit nMaxFile (or 260 characters) is refused in
// the chooser, never cut. TRUE on OK with the path in lpstrFile,
// nFileOffset, nFileExtension and nFilterIndex filled as the desktop's
// dialog fills them; FALSE on Cancel, or for a record without a file buffer,
// with the caller's buffer as it was.
BOOL HandheldGetOpenFileName(OPENFILENAMEW* request);
