#pragma once
// Forms are designed with text ids instead of texts: a control's caption id
// in its dynamic property "Tag" (an int), its hint id as a numeric tool tip,
// combo box items as numeric texts, the form's caption as a numeric window
// title. TranslateForm replaces them with the texts of the current language
// right after the form is built.
//
// Kinds, in the order they are tried (the first that matches applies):
//   QLabel                          caption (text), hint
//   QAbstractItemView               hint
//   QAbstractButton (push, tool,
//     radio and check buttons)      caption (text), hint
//   QGroupBox                       caption (title), hint
//   a page of a QTabWidget          caption (tab text), hint (tab tool tip)
//   QComboBox                       hint, items
//   any other QFrame (a panel)      caption (accessible name: a panel shows
//                                   no text of its own in Qt)
//   QMenu (a submenu)               caption (title) unless Tag is -1
//   QAction with property
//     "LargeButton" true            caption whatever its Tag (except the
//                                   actions named VisualBtn and IconsBtn,
//                                   whose Tag holds a view style), hint
//   QAction on a QToolBar           caption unless Tag is -1, hint
//   other QAction (a menu item)     caption unless Tag is -1
// A radio group is a QGroupBox holding its QRadioButtons, each with its own
// Tag, and a task pane is a QGroupBox too, so both follow the rows above.
// A widget whose Tag is -1 is skipped. Widgets and actions without a Tag
// property are left alone: they are Qt's own inner parts, not designed
// controls. An error in one control (a hint or item that is not a number)
// leaves it partly translated and the next one is translated as usual.
class QWidget;

namespace vornix {

void TranslateForm(QWidget* form);

}  // namespace vornix
