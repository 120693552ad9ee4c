/*
 * Feeds SanitizedFileName names such as a server might send and compares each result with the
 * exact string expected, down to a null name.
 */
#include "engine/SanitizedFileName.h"

#include <gtest/gtest.h>

using plovik::SanitizedFileName;

// In the leading dots case the slash becomes an underscore, the dots before it go and those after
// it stay: ../..hidden gives _..hidden.
TEST(SanitizedFileName, NamesFromServersStayOnePathComponent) {
    const struct {
        const char* what;
        QString name;
        QString expected;
    } cases[] = {
        {"separators and reserved characters", QStringLiteral("a/b\\c:d?e%f*g|h\"i<j>k"),
         QStringLiteral("a_b_c_d_e_f_g_h_i_j_k")},
        {"NUL, which would end the name early", QStringLiteral("report") + QChar(0) + QStringLiteral(".pdf"),
         QStringLiteral("report_.pdf")},
        {"control characters", QStringLiteral("a\nb\tc\x1b[0m\x7f\u0085.bin"),
         QStringLiteral("a_b_c_[0m__.bin")},
        {"leading dots", QStringLiteral("../..hidden"), QStringLiteral("_..hidden")},
        {"a null name", QString(), QStringLiteral("Error")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizedFileName(c.name, QStringLiteral("pkdownload")), c.expected) << c.what;
}
