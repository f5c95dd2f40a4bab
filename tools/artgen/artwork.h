#pragma once

#include <QImage>

// One function per picture of the launcher's resource bundle; each returns the picture at
// the size the launcher's layout was made for.
namespace artgen {

enum class ButtonState { Normal, Hover, Pressed, Disabled };

// Main window.
QImage drawBase();
QImage drawIcon();
QImage drawNewsFrame();
QImage drawCredentialsBox();
QImage drawLoading(bool full);

// Picture buttons and indicators.
QImage drawPlayButton(ButtonState state);
QImage drawCloseButton(ButtonState state);
QImage drawMinimizeButton(ButtonState state);
QImage drawSettingsButton(ButtonState state);
QImage drawCancelButton(ButtonState state);
QImage drawCheckBox(bool checked);

// Article window, settings dialog and the scroll set.
QImage drawNewsBackground();
QImage drawNewsBackgroundMask();
QImage drawPopup();
QImage drawPopupAlpha();
QImage drawScrollBase();
QImage drawScrollFrame();
QImage drawScrollbar();
QImage drawScrollbarHandle();
QImage drawDropdownMenu();

} // namespace artgen
