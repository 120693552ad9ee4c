/*
 * Leaves the judgement to StringNumberFormatter and answers Acceptable or Invalid, never
 * Intermediate, so a refused edit is not kept.
 */
#include "app/addsheet/ConnectionBoxValidator.h"

#include "input/StringNumberFormatter.h"

namespace plovik {

QValidator::State ConnectionBoxValidator::validate(QString& input, int& position) const {
    Q_UNUSED(position);
    return StringNumberFormatter::isPartialStringValid(input) ? Acceptable : Invalid;
}

} // namespace plovik
