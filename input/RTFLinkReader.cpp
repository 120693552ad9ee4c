/*
 * Walks an RTF document once, byte by byte, and collects the targets of its hyperlink fields. read
 * sends braces to openGroup and closeGroup, backslashes to readControl, and other bytes to
 * appendText, which keeps only text belonging to a field instruction. The group stack carries the
 * settings that nested groups inherit, and the instruction list holds the texts still being
 * gathered. When the group that opened an instruction closes, its text goes to hyperlinkTarget and
 * any result joins targets_.
 */
#include "RTFLinkReader.h"

#include "common/PercentDecoding.h"

#include <algorithm>
#include <limits>

namespace plovik {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isFieldSpace(QChar c) {
    return c.isSpace();
}

// The next argument of a field instruction: a quoted text (\" and \\ stand for themselves inside)
// or a run of non-space characters. position ends after it.
QString nextArgument(const QString& text, qsizetype& position) {
    while (position < text.size() && isFieldSpace(text[position]))
        ++position;
    QString argument;
    if (position < text.size() && text[position] == u'"') {
        ++position;
        while (position < text.size() && text[position] != u'"') {
            if (text[position] == u'\\' && position + 1 < text.size() &&
                (text[position + 1] == u'"' || text[position + 1] == u'\\'))
                ++position;
            argument.append(text[position]);
            ++position;
        }
        // Steps over the closing quote. If the quote is missing, position ends one past the size,
        // so callers must compare with "<" and not with equality.
        ++position;
        return argument;
    }
    while (position < text.size() && !isFieldSpace(text[position])) {
        argument.append(text[position]);
        ++position;
    }
    return argument;
}

} // namespace

RTFLinkReader::RTFLinkReader(const QByteArray& rtf) : rtf_(rtf) {}

QStringList RTFLinkReader::hyperlinkTargets(const QByteArray& rtf) {
    // White space before the signature is tolerated, but the signature has to lie within the first
    // 64 bytes.
    const QByteArray start = rtf.left(64).trimmed();
    if (!start.startsWith("{\\rtf"))
        return {};
    // The reader holds a reference to rtf, not a copy, so it must not outlive the array; here it
    // ends with the call.
    RTFLinkReader reader(rtf);
    reader.read();
    return reader.targets_;
}

QString RTFLinkReader::hyperlinkTarget(const QString& instruction) {
    qsizetype position = 0;
    if (nextArgument(instruction, position).compare(u"HYPERLINK", Qt::CaseInsensitive) != 0)
        return {};
    QString target;
    QString bookmark;
    while (position < instruction.size()) {
        const QString argument = nextArgument(instruction, position);
        // Trailing spaces or an empty pair of quotes give an empty argument. The position has
        // still moved on, so the loop ends.
        if (argument.isEmpty())
            continue;
        if (argument.size() == 2 && argument[0] == u'\\') {
            const QChar option = argument[1].toLower();
            // \l names a bookmark; \o a tool tip and \t a target frame, which are not addresses.
            if (option == u'l')
                bookmark = nextArgument(instruction, position);
            else if (option == u'o' || option == u't')
                nextArgument(instruction, position);
            continue;
        }
        if (target.isEmpty())
            target = argument;
    }
    if (target.isEmpty())
        return {};
    return bookmark.isEmpty() ? target : target + u'#' + bookmark;
}

void RTFLinkReader::read() {
    while (position_ < rtf_.size()) {
        const char c = rtf_[position_];
        if (c == '{') {
            ++position_;
            openGroup();
        } else if (c == '}') {
            ++position_;
            closeGroup();
            if (groups_.empty())
                return; // the document ends with its outermost group
        } else if (c == '\\') {
            readControl();
        } else {
            ++position_;
            // Raw line breaks in the source are layout, not text; \par and \line supply the real
            // ones. Other bytes become the character of the same value.
            if (c != '\r' && c != '\n')
                appendText(QChar(static_cast<unsigned char>(c)));
        }
    }
    // A document cut short: instructions still open are read as far as they go.
    while (!groups_.empty())
        closeGroup();
}

void RTFLinkReader::openGroup() {
    pendingSkip_ = 0;
    destinationMark_ = false;
    groups_.push_back(groups_.empty() ? Group() : groups_.back());
}

void RTFLinkReader::closeGroup() {
    pendingSkip_ = 0;
    destinationMark_ = false;
    if (groups_.empty())
        return;
    // Popping comes first, so that the depth is the one after closing. An instruction opened at
    // depth 3 is finished once 2 groups remain, not when a group nested inside it closes.
    groups_.pop_back();
    const int depth = int(groups_.size());
    while (!instructions_.empty() && instructions_.back().depth > depth) {
        const QString target = hyperlinkTarget(instructions_.back().text);
        instructions_.pop_back();
        if (!target.isEmpty())
            targets_.append(target);
    }
}

void RTFLinkReader::appendText(QChar c) {
    if (pendingSkip_ > 0) {
        --pendingSkip_;
        return;
    }
    if (groups_.empty() || groups_.back().skipped || groups_.back().instructionDepth < 0)
        return;
    for (auto it = instructions_.rbegin(); it != instructions_.rend(); ++it) {
        if (it->depth == groups_.back().instructionDepth) {
            it->text.append(c);
            return;
        }
    }
}

void RTFLinkReader::readControl() {
    ++position_; // the backslash
    if (position_ >= rtf_.size())
        return;
    const char c = rtf_[position_];
    if (!isLetter(c)) {
        ++position_;
        switch (c) {
        case '\'': {
            const int high = position_ < rtf_.size() ? hexDigitValue(rtf_[position_]) : -1;
            const int low = position_ + 1 < rtf_.size() ? hexDigitValue(rtf_[position_ + 1]) : -1;
            // Both digits must be valid before they are consumed: \'e9 gives 14 * 16 + 9 = 233.
            // Otherwise what follows the apostrophe is read as ordinary input.
            if (high >= 0 && low >= 0) {
                position_ += 2;
                appendText(QChar(char16_t(high * 16 + low)));
            }
            break;
        }
        case '*':
            destinationMark_ = true;
            // Returns instead of breaking, because the code after the switch clears the mark that
            // the next control word needs.
            return;
        case '~':
            appendText(QChar(0x00A0));
            break;
        case '_':
            appendText(u'-');
            break;
        case '\\':
        case '{':
        case '}':
            appendText(QChar(c));
            break;
        default: // \- (optional hyphen), \: and other symbols add nothing here
            break;
        }
        destinationMark_ = false;
        return;
    }
    const qsizetype wordStart = position_;
    while (position_ < rtf_.size() && isLetter(rtf_[position_]))
        ++position_;
    const QByteArray word = rtf_.mid(wordStart, position_ - wordStart);
    bool negative = false;
    // A minus belongs to the control word only when a digit follows; otherwise it stays in the
    // text.
    if (position_ + 1 < rtf_.size() && rtf_[position_] == '-' && isDigit(rtf_[position_ + 1])) {
        negative = true;
        ++position_;
    }
    const qsizetype digitsStart = position_;
    qint64 parameter = 0;
    while (position_ < rtf_.size() && isDigit(rtf_[position_])) {
        // Capping at each digit keeps the next multiplication within qint64, however many digits
        // follow.
        parameter =
            std::min<qint64>(parameter * 10 + (rtf_[position_] - '0'), std::numeric_limits<qint32>::max());
        ++position_;
    }
    const bool hasParameter = position_ > digitsStart;
    // One space ends the control word and is not text; a second one would be.
    if (position_ < rtf_.size() && rtf_[position_] == ' ')
        ++position_;
    controlWord(word, hasParameter, negative ? -parameter : parameter);
}

void RTFLinkReader::controlWord(const QByteArray& word, bool hasParameter, qint64 parameter) {
    const bool marked = destinationMark_;
    destinationMark_ = false;
    if (groups_.empty())
        return;
    Group& group = groups_.back();
    // Tested before the mark, since the instruction is normally written \*\fldinst and would
    // otherwise be skipped as an unknown destination. It also lifts skipping inherited from the
    // parent.
    if (word == "fldinst") {
        const int depth = int(groups_.size());
        instructions_.push_back({depth, QString()});
        group.instructionDepth = depth;
        group.skipped = false;
    } else if (marked) {
        group.skipped = true;
    } else if (word == "bin") {
        // Raw bytes follow; they are never text.
        if (hasParameter && parameter > 0)
            position_ = std::min<qint64>(rtf_.size(), position_ + parameter);
    } else if (word == "uc") {
        // The clamp keeps the count from turning negative or swallowing long stretches of text.
        if (hasParameter)
            group.unicodeSkip = int(std::clamp<qint64>(parameter, 0, 16));
    } else if (word == "u") {
        if (hasParameter) {
            pendingSkip_ = 0;
            appendText(QChar(char16_t(parameter & 0xFFFF)));
            pendingSkip_ = group.unicodeSkip;
        }
    } else if (word == "tab") {
        appendText(u'\t');
    } else if (word == "par" || word == "line") {
        appendText(u'\n');
    }
}

} // namespace plovik
