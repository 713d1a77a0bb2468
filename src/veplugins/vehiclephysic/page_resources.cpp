// The "VPhysic" page's resources: dialog 101 (108 x 513 dialog units, "MS Sans
// Serif" 8) with the 21 labelled fields of the physics parameter block under
// their group boxes, the comment and the two buttons; bitmap 136.
#include "common/tab_resources.h"

namespace {

// The text starts 2 units below its row so that its 8 units sit centred beside the 12-unit field:
// for y = 32 the label covers 34 to 42 and the field 32 to 44.
#define LABEL(y, text) {QORDLG_STATIC, 0xFFFF, 8, (short)((y) + 2), 48, 8, 0, text}
#define FIELD(y, id) {QORDLG_EDIT, id, 58, y, 44, 12, 0, ""}
// The height is chosen to enclose the last row: the first group runs from 20 to 88, and its last
// field ends at 74 + 12 = 86.
#define GROUP(y, h, text) {QORDLG_GROUPBOX, 0xFFFF, 3, y, 102, h, 0, text}

// The field ids must match kFieldOfValue in page.cpp, which ties each one to a value of the block.
// An id changed in one place only would disconnect the value from its field.
const QorDialogItem kItems[] = {
    LABEL(4, "Mass (kg)"), FIELD(4, 1001),
    GROUP(20, 68, "Cruise Parameters"),
    LABEL(32, "Force"), FIELD(32, 1002),
    LABEL(46, "Accel Damp"), FIELD(46, 1003),
    LABEL(60, "Brake Damp"), FIELD(60, 1004),
    LABEL(74, "Crash Damp"), FIELD(74, 1007),
    GROUP(92, 68, "Strafe Parameters"),
    LABEL(104, "Force"), FIELD(104, 1008),
    LABEL(118, "Accel Damp"), FIELD(118, 1009),
    LABEL(132, "Brake Damp"), FIELD(132, 1010),
    LABEL(146, "Crash Damp"), FIELD(146, 1011),
    GROUP(164, 54, "Rudder"),
    LABEL(176, "Yaw Accel"), FIELD(176, 1012),
    LABEL(190, "Yaw Damp"), FIELD(190, 1013),
    LABEL(204, "Yaw Stabilizer"), FIELD(204, 1014),
    GROUP(222, 54, "Heights"),
    LABEL(234, "Clearance"), FIELD(234, 1015),
    LABEL(248, "Lock Height"), FIELD(248, 1017),
    LABEL(262, "Norm Height"), FIELD(262, 1018),
    GROUP(280, 54, "Elastices"),
    LABEL(292, "Linear"), FIELD(292, 1019),
    LABEL(306, "Angular Z"), FIELD(306, 1021),
    LABEL(320, "Angular X"), FIELD(320, 1020),
    LABEL(340, "Crash Accel"), FIELD(340, 1022),
    LABEL(354, "Bend Factor"), FIELD(354, 1023),
    LABEL(368, "Curve Accel"), FIELD(368, 1024),
    {QORDLG_STATIC, 0xFFFF, 6, 386, 96, 8, 0, "Comments"},
    {QORDLG_EDIT, 1005, 6, 396, 96, 80, ES_MULTILINE, ""},
    {QORDLG_BUTTON, 1006, 6, 482, 96, 14, 0, "Reset to defaults"},
    {QORDLG_BUTTON, 1016, 6, 498, 96, 14, 0, "Run Calculator"},
};
#undef LABEL
#undef FIELD
#undef GROUP

// The height follows from the last button, which ends at 498 + 14 = 512, plus one unit of margin.
QORVE_TAB_RESOURCES(kItems, 108, 513, 136, 0xFF2050A0u, 0xFFF0C040u)

}  // namespace
