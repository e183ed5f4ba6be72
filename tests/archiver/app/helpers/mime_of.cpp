// Test helper: mime_of <file-name>
// Prints the MIME type a fresh QMimeDatabase gives the name (by its
// extension), so a test sees what a newly started program would see.
#include <QCoreApplication>
#include <QMimeDatabase>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    QCoreApplication app(argc, argv);
    QMimeDatabase db;
    std::printf("%s\n", db.mimeTypeForFile(QString::fromLocal8Bit(argv[1]), QMimeDatabase::MatchExtension)
                            .name()
                            .toUtf8()
                            .constData());
    return 0;
}
