#pragma once

class QLineEdit;

// Applies the peer-ID grouping rule (IDTextInputFormatter) to a line edit as the user types
// into it.
void attachIdFormatter(QLineEdit *edit);
