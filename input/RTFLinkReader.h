#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace plovik {

// Reads the link targets of the hyperlink fields of a rich-text (RTF) document:
// {\field{\*\fldinst HYPERLINK "target"}{\fldrslt shown text}}. Only the field instructions are
// read: groups, control words, escapes (\'hh, \uN with \ucN, \\ \{ \}) and \binN are understood
// so that instruction text split over groups or escaped still reads as one. Data that is not RTF
// gives nothing. One pass, no recursion: hostile input costs linear time.
class RTFLinkReader {
public:
    static QStringList hyperlinkTargets(const QByteArray& rtf);

    // The target of one field instruction ("HYPERLINK "url" \o "tip""), empty when it is no
    // hyperlink or only a bookmark of the document itself.
    static QString hyperlinkTarget(const QString& instruction);

private:
    struct Group {
        bool skipped = false;      // an ignorable destination (\*) other than a field instruction
        int unicodeSkip = 1;       // \ucN: characters that stand in for each \uN
        int instructionDepth = -1; // the group depth of the field instruction this text belongs to
    };
    struct Instruction {
        int depth = 0;
        QString text;
    };

    explicit RTFLinkReader(const QByteArray& rtf);
    void read();
    void readControl();
    void controlWord(const QByteArray& word, bool hasParameter, qint64 parameter);
    void appendText(QChar c);
    void openGroup();
    void closeGroup();

    const QByteArray& rtf_;
    qsizetype position_ = 0;
    std::vector<Group> groups_;
    std::vector<Instruction> instructions_;
    bool destinationMark_ = false; // "\*" seen as the group's first control
    int pendingSkip_ = 0;          // fallback characters after \uN still to drop
    QStringList targets_;
};

} // namespace plovik
