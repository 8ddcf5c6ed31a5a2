// The application font: "黑体" is a Windows family; where it is missing an
// installed Hei face stands in for it. The fonts are those that fontconfig
// finds (scripts/setup.sh installs them).

#include "app/font_substitution.h"
#include "app/program_setup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <gtest/gtest.h>

namespace {

const QString kHei = QString::fromUtf8("\xE9\xBB\x91\xE4\xBD\x93"); // 黑体
const QString kMicroHei = QStringLiteral("WenQuanYi Micro Hei");
const QString kDejaVuSans = QStringLiteral("DejaVu Sans");

// The faces these tests draw with; the set-up installs both.
void requireSetUpFonts()
{
    const QFontDatabase fonts;
    for (const QString& face : { kMicroHei, kDejaVuSans })
        ASSERT_TRUE(fonts.hasFamily(face))
            << face.toStdString() << " is not installed (scripts/setup.sh installs fonts-wqy-microhei)";
}

struct SubstitutionCase {
    const char* name;
    QString family;
    QStringList candidates;
    QString substitute; // empty: none is made
    QString drawnWith;
};

class SubstituteMissingFamily : public testing::TestWithParam<SubstitutionCase> { };

TEST_P(SubstituteMissingFamily, TakesTheFirstInstalledCandidateOnlyForAMissingFamily)
{
    requireSetUpFonts();
    const SubstitutionCase& c = GetParam();
    EXPECT_EQ(substituteMissingFamily(c.family, c.candidates).toStdString(), c.substitute.toStdString());
    // Qt keeps the substitutes' names in lower case.
    EXPECT_EQ(QFont::substitutes(c.family).join(QLatin1Char(',')).toStdString(), c.substitute.toLower().toStdString());
    if (!c.drawnWith.isEmpty()) {
        EXPECT_EQ(QFontInfo(QFont(c.family)).family().toStdString(), c.drawnWith.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, SubstituteMissingFamily,
    testing::Values(SubstitutionCase { "MissingFamilySkipsMissingCandidates", QStringLiteral("No Such Family"),
                        { QStringLiteral("No Such Face"), kMicroHei, kDejaVuSans }, kMicroHei, kMicroHei },
        SubstitutionCase { "InstalledFamilyKeepsItsFace", kDejaVuSans, { kMicroHei }, {}, kDejaVuSans },
        // As SimHei is installed under its Chinese name 黑体.
        SubstitutionCase {
            "InstalledUnderItsChineseName", QString::fromUtf8("文泉驿微米黑"), { kDejaVuSans }, {}, kMicroHei },
        SubstitutionCase {
            "NoCandidateInstalled", QStringLiteral("No Such Family"), { QStringLiteral("No Such Face") }, {}, {} }),
    [](const testing::TestParamInfo<SubstitutionCase>& param) { return param.param.name; });

TEST(ApplicationFont, IsHeiDrawnWithWenQuanYiMicroHeiForLatinAndChineseWhereHeiIsMissing)
{
    requireSetUpFonts();
    if (QFontDatabase().hasFamily(kHei))
        GTEST_SKIP() << "this system has the family 黑体 itself";

    setApplicationFont();
    const QFont font = QApplication::font();
    // The widgets still ask for 黑体; only its drawing changes.
    EXPECT_EQ(font.family().toStdString(), kHei.toStdString());
    EXPECT_EQ(QFontInfo(font).family().toStdString(), kMicroHei.toStdString());
    // The face Qt draws each script with; a substitute's name stands there in lower case.
    EXPECT_EQ(QRawFont::fromFont(font, QFontDatabase::Latin).familyName().toLower().toStdString(),
        kMicroHei.toLower().toStdString());
    EXPECT_EQ(QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese).familyName().toLower().toStdString(),
        kMicroHei.toLower().toStdString());
}

} // namespace
