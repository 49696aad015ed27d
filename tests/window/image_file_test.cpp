// Reading the file to program: only regular files, never blocking, the
// bytes exactly as they are.

#include "image_file.h"
#include "window_test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kImage = {':', '0', '0', '\r', '\n', 0x00, 0xFF, '\r', 0x1A};

} // namespace

class ImageFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsOnlyRegularFiles_data();
    void readsOnlyRegularFiles();

private:
    QString Path(const QString& name) const { return scratch_.filePath(name); }

    QTemporaryDir scratch_;
};

void ImageFileTest::initTestCase()
{
    QVERIFY(scratch_.isValid());
    QFile image(Path("image.hex"));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(reinterpret_cast<const char*>(kImage.data()), qint64(kImage.size()));
    image.close();
    QFile empty(Path("empty.hex"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(Path("image.hex"), Path("link.hex")));
    QVERIFY(QDir(scratch_.path()).mkdir("folder.hex"));
    QCOMPARE(::mkfifo(QFile::encodeName(Path("pipe.hex")).constData(), 0600), 0);
    // Sparse: the size is there without the disk space.
    for (const auto& [name, size] : {std::pair{"huge.hex", kMaxImageBytes}, std::pair{"huger.hex", kMaxImageBytes * 2}}) {
        const int fd = ::open(QFile::encodeName(Path(name)).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
}

void ImageFileTest::readsOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("name"); // in the scratch folder unless absolute
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Bytes>("image");
    QTest::newRow("regular file, bytes unchanged") << "image.hex" << true << kImage;
    QTest::newRow("empty file") << "empty.hex" << true << Bytes{};
    QTest::newRow("link to a regular file") << "link.hex" << true << kImage;
    QTest::newRow("missing") << "missing.hex" << false << Bytes{};
    QTest::newRow("empty name") << "" << false << Bytes{};
    QTest::newRow("folder") << "folder.hex" << false << Bytes{};
    QTest::newRow("FIFO without writer") << "pipe.hex" << false << Bytes{};
    QTest::newRow("device") << "/dev/null" << false << Bytes{};
    QTest::newRow("2 GiB") << "huge.hex" << false << Bytes{};
    QTest::newRow("4 GiB") << "huger.hex" << false << Bytes{};
}

void ImageFileTest::readsOnlyRegularFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QFETCH(Bytes, image);
    const QString path = name.isEmpty() || name.startsWith('/') ? name : Path(name);

    const auto read = ReadImageFile(QFile::encodeName(path).toStdString());

    QCOMPARE(read.has_value(), accepted);
    if (accepted) QVERIFY(*read == image);
}

TARNWICK_WINDOW_TEST_MAIN(ImageFileTest)
#include "image_file_test.moc"
