/*
 * Turns a key's scan code into a USB HID usage id, and a key into the name that the named-key call
 * takes. An X11 scan code is reduced to its evdev code, which indexes a table built at compile
 * time. The id found there can go straight into the name lookup, which tries the id first and the
 * toolkit's key code second. Zero and the empty string mean no match, so the steps can be chained
 * without a check in between.
 */
#include "models/session/key_mapping.h"

#include <QHash>
#include <Qt>
#include <array>

namespace KeyMapping {

namespace {

// Linux evdev key code -> USB HID keyboard-page usage id (the input subsystem's own table, inverted).
constexpr std::array<uint16_t, 195> kEvdevToHid = [] {
    // Starts out all zero, so a code that no line below sets, such as 84, reads as having no usage
    // id.
    std::array<uint16_t, 195> t{};
    // The compiler evaluates this table, so an index past its end fails the build instead of
    // writing outside the array.
    auto set = [&](int evdev, uint16_t hid) { t[size_t(evdev)] = hid; };
    set(1, 0x29);               // Esc
    for (int i = 0; i < 9; ++i) // 1..9
        set(2 + i, uint16_t(0x1E + i));
    set(11, 0x27), set(12, 0x2D), set(13, 0x2E), set(14, 0x2A), set(15, 0x2B);
    set(16, 0x14), set(17, 0x1A), set(18, 0x08), set(19, 0x15), set(20, 0x17), set(21, 0x1C), set(22, 0x18), set(23, 0x0C), set(24, 0x12),
        set(25, 0x13);
    set(26, 0x2F), set(27, 0x30), set(28, 0x28), set(29, 0xE0);
    set(30, 0x04), set(31, 0x16), set(32, 0x07), set(33, 0x09), set(34, 0x0A), set(35, 0x0B), set(36, 0x0D), set(37, 0x0E), set(38, 0x0F);
    set(39, 0x33), set(40, 0x34), set(41, 0x35), set(42, 0xE1), set(43, 0x31);
    set(44, 0x1D), set(45, 0x1B), set(46, 0x06), set(47, 0x19), set(48, 0x05), set(49, 0x11), set(50, 0x10);
    set(51, 0x36), set(52, 0x37), set(53, 0x38), set(54, 0xE5), set(55, 0x55), set(56, 0xE2), set(57, 0x2C), set(58, 0x39);
    // F11 and F12 do not follow on from F10 in evdev, so they are set apart as codes 87 and 88.
    for (int i = 0; i < 10; ++i) // F1..F10
        set(59 + i, uint16_t(0x3A + i));
    set(69, 0x53), set(70, 0x47);
    set(71, 0x5F), set(72, 0x60), set(73, 0x61), set(74, 0x56), set(75, 0x5C), set(76, 0x5D), set(77, 0x5E), set(78, 0x57);
    set(79, 0x59), set(80, 0x5A), set(81, 0x5B), set(82, 0x62), set(83, 0x63);
    set(85, 0x94), set(86, 0x64), set(87, 0x44), set(88, 0x45), set(89, 0x87), set(90, 0x92), set(91, 0x93), set(92, 0x8A), set(93, 0x88),
        set(94, 0x8B), set(95, 0x8C);
    set(96, 0x58), set(97, 0xE4), set(98, 0x54), set(99, 0x46), set(100, 0xE6);
    set(102, 0x4A), set(103, 0x52), set(104, 0x4B), set(105, 0x50), set(106, 0x4F), set(107, 0x4D), set(108, 0x51), set(109, 0x4E), set(110, 0x49),
        set(111, 0x4C);
    set(113, 0x7F), set(114, 0x81), set(115, 0x80), set(116, 0x66), set(117, 0x67), set(119, 0x48), set(121, 0x85), set(122, 0x90), set(123, 0x91),
        set(124, 0x89);
    set(125, 0xE3), set(126, 0xE7), set(127, 0x65);
    set(128, 0x78), set(129, 0x79), set(130, 0x76), set(131, 0x7A), set(132, 0x77), set(133, 0x7C), set(134, 0x74), set(135, 0x7D), set(136, 0x7E),
        set(137, 0x7B), set(138, 0x75);
    // The last round writes index 183 + 11 = 194, the final slot; a higher key code needs a larger
    // array.
    for (int i = 0; i < 12; ++i) // F13..F24
        set(183 + i, uint16_t(0x68 + i));
    return t;
}();

// Runs of consecutive ids are computed and the rest are looked up, e.g. 0x06 is 'A' + 2, so VK_C.
// An id in neither, such as 0x2D, gives an empty string, which sends inputKeyName() on to the
// toolkit's key code.
QString nameByHid(uint16_t id)
{
    if (id >= 0x04 && id <= 0x1D)
        return QStringLiteral("VK_") + QChar('A' + (id - 0x04));
    if (id >= 0x1E && id <= 0x26)
        return QStringLiteral("VK_") + QChar('1' + (id - 0x1E));
    // HID puts 0 after 9, so the run above cannot cover it: '1' + 9 would be a colon.
    if (id == 0x27)
        return QStringLiteral("VK_0");
    if (id >= 0x3A && id <= 0x45)
        return QStringLiteral("VK_F%1").arg(id - 0x3A + 1);
    if (id >= 0x68 && id <= 0x73)
        return QStringLiteral("VK_F%1").arg(id - 0x68 + 13);
    // Keypad 0 comes after 9 as well (0x62) and is in the table below.
    if (id >= 0x59 && id <= 0x61)
        return QStringLiteral("VK_NUMPAD%1").arg(id - 0x59 + 1);
    static const QHash<uint16_t, QString> named{
        {0x28, "VK_RETURN"},   {0x29, "VK_ESCAPE"},  {0x2A, "VK_BACK"},    {0x2B, "VK_TAB"},      {0x2C, "VK_SPACE"},    {0x39, "VK_CAPITAL"},
        {0x46, "VK_SNAPSHOT"}, {0x47, "VK_SCROLL"},  {0x48, "VK_PAUSE"},   {0x49, "VK_INSERT"},   {0x4A, "VK_HOME"},     {0x4B, "VK_PRIOR"},
        {0x4C, "VK_DELETE"},   {0x4D, "VK_END"},     {0x4E, "VK_NEXT"},    {0x4F, "VK_RIGHT"},    {0x50, "VK_LEFT"},     {0x51, "VK_DOWN"},
        {0x52, "VK_UP"},       {0x53, "Num Lock"},   {0x54, "VK_DIVIDE"},  {0x55, "VK_MULTIPLY"}, {0x56, "VK_SUBTRACT"}, {0x57, "VK_ADD"},
        {0x58, "VK_ENTER"},    {0x62, "VK_NUMPAD0"}, {0x63, "VK_DECIMAL"}, {0x65, "Apps"},        {0xE0, "VK_CONTROL"},  {0xE1, "VK_SHIFT"},
        {0xE2, "VK_MENU"},     {0xE3, "Meta"},       {0xE4, "RControl"},   {0xE5, "RShift"},      {0xE6, "RAlt"},        {0xE7, "RWin"},
    };
    return named.value(id);
}

// The fallback tells fewer keys apart than the usage id does: the keypad's Enter becomes VK_RETURN
// here, but VK_ENTER by its id 0x58.
QString nameByQtKey(int key)
{
    static const QHash<int, QString> named{
        {Qt::Key_Return, "VK_RETURN"}, {Qt::Key_Enter, "VK_RETURN"},  {Qt::Key_Backspace, "VK_BACK"}, {Qt::Key_Tab, "VK_TAB"},
        {Qt::Key_Escape, "VK_ESCAPE"}, {Qt::Key_Space, "VK_SPACE"},   {Qt::Key_Delete, "VK_DELETE"},  {Qt::Key_Home, "VK_HOME"},
        {Qt::Key_End, "VK_END"},       {Qt::Key_PageUp, "VK_PRIOR"},  {Qt::Key_PageDown, "VK_NEXT"},  {Qt::Key_Left, "VK_LEFT"},
        {Qt::Key_Right, "VK_RIGHT"},   {Qt::Key_Up, "VK_UP"},         {Qt::Key_Down, "VK_DOWN"},      {Qt::Key_Insert, "VK_INSERT"},
        {Qt::Key_Menu, "Apps"},        {Qt::Key_NumLock, "Num Lock"}, {Qt::Key_Meta, "Meta"},         {Qt::Key_Super_L, "Meta"},
        {Qt::Key_Super_R, "RWin"},
    };
    // Qt's codes for letters and digits equal their ASCII codes, so the key code itself serves as
    // the character.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QStringLiteral("VK_") + QChar(key);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QStringLiteral("VK_") + QChar(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return QStringLiteral("VK_F%1").arg(key - Qt::Key_F1 + 1);
    return named.value(key);
}

} // namespace

uint16_t evdevToUsbHid(uint32_t evdevCode)
{
    // The size check must come first, since operator[] does not check its index.
    return evdevCode < kEvdevToHid.size() ? kEvdevToHid[evdevCode] : 0;
}

uint16_t x11KeycodeToUsbHid(uint32_t x11Keycode)
{
    // Codes below 8 have no evdev counterpart, and the unsigned subtraction would wrap. For
    // example, 38 becomes evdev 30, which is usage 0x04.
    return x11Keycode >= 8 ? evdevToUsbHid(x11Keycode - 8) : 0;
}

// The id wins when both are known, so the name follows the key's position and not the layout: 0x14
// gives VK_Q whatever qtKey says. Pass the bare usage id, without the page bits.
QString inputKeyName(uint16_t usbHidUsageId, int qtKey)
{
    const QString byHid = nameByHid(usbHidUsageId);
    return byHid.isEmpty() ? nameByQtKey(qtKey) : byHid;
}

} // namespace KeyMapping
