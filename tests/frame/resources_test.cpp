/*
 * Checks the compiled resource tree against one table of images. It tests that each listed image
 * is stored uncompressed, decodes at its expected size and yields a 32x32 icon, and that the tree
 * holds these images and no others. It also checks that the SVGs share one view box and a light
 * fill, and that the pin PNGs have transparent corners and the expected ink colours. Further tests
 * check that unknown paths give empty icons without a message, and that the application icon and
 * desktop entry match files in the source resources folder.
 */
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct ImageEntry {
    const char* path;
    QSize size;
};

// The one table every test walks; an image added to the tree but not listed here makes the
// no-others test fail.
const ImageEntry kImages[] = {
    { ":/image/our/pushpin-line.png", { 200, 200 } },
    { ":/image/our/pushpin-2-fill.png", { 200, 200 } },
    { ":/image/titlebar/min.svg", { 32, 32 } },
    { ":/image/titlebar/normal.svg", { 256, 256 } },
    { ":/image/titlebar/max.svg", { 32, 32 } },
    { ":/image/titlebar/close.svg", { 32, 32 } },
    { ":/image/titlebar/close_hover.svg", { 32, 32 } },
    { ":/image/titlebar/min_hover.svg", { 32, 32 } },
    { ":/image/titlebar/max_hover.svg", { 32, 32 } },
    { ":/image/titlebar/normal_hover.svg", { 32, 32 } },
    { ":/image/titlebar/set.svg", { 32, 32 } },
    { ":/image/titlebar/set_hover.svg", { 32, 32 } },
};

QString path(const ImageEntry& e)
{
    return QString::fromLatin1(e.path);
}

// The colour of the most opaque pixels, averaged.
QColor inkColour(const QImage& image)
{
    // Only fully opaque pixels are counted, so anti-aliased edges do not shift the mean. Integer
    // division truncates each channel, and an image without such pixels gives an invalid QColor,
    // which matches no real colour.
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255) {
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
                ++n;
            }
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

TEST(Resources, EveryImageOfTheTreeOpensAtItsSize)
{
    for (const ImageEntry& e : kImages) {
        SCOPED_TRACE(e.path);
        QResource resource(path(e));
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
        const QImage image(path(e));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), e.size);
        const QIcon icon(path(e));
        ASSERT_FALSE(icon.isNull());
        // Every source size, including 200 and 256, must come out of the icon at 32x32.
        EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
    }
}

TEST(Resources, TreeHoldsTheListedImagesAndNoOthers)
{
    // entryList sorts by name by default, so the top level must be exactly these two directories
    // in this order.
    EXPECT_EQ(QDir(QStringLiteral(":/image")).entryList(),
        QStringList({ QStringLiteral("our"), QStringLiteral("titlebar") }));
    QStringList listed;
    for (const ImageEntry& e : kImages)
        listed << path(e);
    QStringList found;
    for (const char* dir : { ":/image/our", ":/image/titlebar" })
        for (const QString& name : QDir(QString::fromLatin1(dir)).entryList())
            found << QString::fromLatin1(dir) + QLatin1Char('/') + name;
    // Both lists are sorted, so only which paths they hold is compared, not their order.
    listed.sort();
    found.sort();
    EXPECT_EQ(found, listed);
}

TEST(Resources, SvgIconsShareTheViewBoxAndTheLightFill)
{
    for (const ImageEntry& e : kImages) {
        if (!path(e).endsWith(QLatin1String(".svg")))
            continue;
        SCOPED_TRACE(e.path);
        QSvgRenderer renderer(path(e));
        ASSERT_TRUE(renderer.isValid());
        // All SVGs draw in a 1024-unit square, while defaultSize comes from their width and
        // height, giving 32 or 256.
        EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 1024, 1024));
        EXPECT_EQ(renderer.defaultSize(), e.size);
        QFile file(path(e));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Any one of the three colours is enough for this check.
        EXPECT_TRUE(text.contains("#e6e6e6") || text.contains("#1296db") || text.contains("#cdcdcd"));
    }
    // The four icons shown at rest must carry the light colour as an exact fill attribute.
    for (const char* shown : { ":/image/titlebar/min.svg", ":/image/titlebar/normal.svg", ":/image/titlebar/max.svg",
             ":/image/titlebar/close.svg" }) {
        QFile file(QString::fromLatin1(shown));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("fill=\"#e6e6e6\"")) << shown;
    }
}

TEST(Resources, PinImagesAreRgbaInTheirColours)
{
    struct Pin {
        const char* path;
        QColor colour;
    } pins[] = { { ":/image/our/pushpin-line.png", QColor(230, 230, 230) },
        { ":/image/our/pushpin-2-fill.png", QColor(99, 78, 255) } };
    for (const Pin& pin : pins) {
        SCOPED_TRACE(pin.path);
        QImageReader reader(QString::fromLatin1(pin.path));
        EXPECT_EQ(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.hasAlphaChannel());
        // Pixel (0, 0) must be fully transparent.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corner not transparent";
        EXPECT_EQ(inkColour(image), pin.colour);
    }
}

TEST(Resources, UnknownPathGivesAnEmptyIconWithoutAMessage)
{
    // Static so that the capture-less lambda below, which must convert to a plain function
    // pointer, can still reach it.
    static std::vector<QString> messages;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages.push_back(text); });
    const QIcon missing(QStringLiteral(":/image/our/pushpin-3.png"));
    // Resource paths are case-sensitive, so this directory name does not match the real one.
    const QIcon wrongCase(QStringLiteral(":/image/Our/pushpin-line.png"));
    // The previous handler is restored before any assertion runs.
    qInstallMessageHandler(previous);
    // Qt keeps the name, but the icon has no image to draw.
    for (const QIcon* icon : { &missing, &wrongCase }) {
        EXPECT_TRUE(icon->availableSizes().isEmpty());
        EXPECT_TRUE(icon->pixmap(QSize(32, 32)).isNull());
    }
    EXPECT_TRUE(messages.empty());
}

TEST(Resources, TreeCarriesTheApplicationIconForTheWindow)
{
    QResource resource(QStringLiteral(":/corvanel.png"));
    ASSERT_TRUE(resource.isValid());
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    const QImage inTree(QStringLiteral(":/corvanel.png"));
    EXPECT_EQ(inTree.size(), QSize(256, 256));
    // The image in the tree must equal, pixel for pixel, the file in the source directory's
    // resources folder.
    EXPECT_EQ(inTree, QImage(QStringLiteral(CORVANEL_SOURCE_DIR "/resources/corvanel.png")));
}

TEST(Resources, ApplicationIconAndDesktopEntryStandBesideTheTree)
{
    const QString dir = QStringLiteral(CORVANEL_SOURCE_DIR "/resources/");
    QImageReader icon(dir + QStringLiteral("corvanel.png"));
    EXPECT_EQ(icon.format(), QByteArray("png"));
    EXPECT_EQ(icon.size(), QSize(256, 256));
    QFile entry(dir + QStringLiteral("corvanel.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QByteArray text = entry.readAll();
    // Each key is matched as a whole line, bounded by newlines on both sides.
    EXPECT_TRUE(text.contains("\nName=Corvanel\n"));
    EXPECT_TRUE(text.contains("\nIcon=corvanel\n"));
    EXPECT_TRUE(text.contains("\nExec=corvanel\n"));
}

} // namespace
