// The database's parts that need no server: the URL a lab configures, the journal's lines
// and its file (whole lines only, locked while written), the figures kept with a run, and
// what a run's record says of the database.
#include "database/DatabaseUrl.h"
#include "database/JournalEntry.h"
#include "database/JournalFile.h"
#include "database/RunFigures.h"
#include "record/RunRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(DatabaseResult)

class tst_DatabaseUnits : public QObject
{
    Q_OBJECT

private slots:
    void urlAccepted_data();
    void urlAccepted();
    void urlRefused_data();
    void urlRefused();
    void urlFromConfigFile();
    void journalLinesRoundTrip();
    void journalRefusesWhatIsNotWhole_data();
    void journalRefusesWhatIsNotWhole();
    void journalFileKeepsWholeLines();
    void journalFileIsLockedWhileWritten();
    void figuresOfAStraightLine();
    void recordDatabasePart_data();
    void recordDatabasePart();
};

void tst_DatabaseUnits::urlAccepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("everything") << "postgresql://lab:s%40cret@db.lab:6432/bench?sslmode=require"
                                << "lab"
                                << "s@cret"
                                << "db.lab" << 6432 << "bench" << QStringList{"sslmode=require"};
    QTest::newRow("default port, short scheme") << "postgres://lab@127.0.0.1/bench"
                                                << "lab"
                                                << ""
                                                << "127.0.0.1" << 5432 << "bench" << QStringList{};
    QTest::newRow("local socket") << "postgresql:///bench"
                                  << ""
                                  << ""
                                  << "" << 5432 << "bench" << QStringList{};
    QTest::newRow("two options") << "postgresql://u@h/d?connect_timeout=3&application_name=bench7"
                                 << "u"
                                 << ""
                                 << "h" << 5432 << "d"
                                 << QStringList{"connect_timeout=3", "application_name=bench7"};
}

void tst_DatabaseUnits::urlAccepted()
{
    QFETCH(QString, text);
    QString error;
    const DatabaseUrl url = DatabaseUrl::parse(text, &error);
    QVERIFY2(!url.isEmpty(), qPrintable(error));
    QTEST(url.user, "user");
    QTEST(url.password, "password");
    QTEST(url.host, "host");
    QTEST(url.port, "port");
    QTEST(url.database, "database");
    QTEST(url.options, "options");
    // Shown without the password, whatever it was.
    QVERIFY(!url.displayText().contains("s@cret") && !url.displayText().contains("cret"));
}

void tst_DatabaseUnits::urlRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("other scheme") << "mysql://u@h/d"
                                  << "is not postgresql://";
    QTest::newRow("no database") << "postgresql://u@h"
                                 << "names no database";
    QTest::newRow("path in the database") << "postgresql://u@h/a/b"
                                          << "names no database";
    QTest::newRow("unknown option") << "postgresql://u@h/d?passfile=/etc/x"
                                    << "not supported";
    // A value with a blank would add options of its own to the driver's list.
    QTest::newRow("option smuggling an option")
        << "postgresql://u@h/d?sslmode=disable%20host%3Devil"
        << "unsupported value";
    QTest::newRow("not a URL") << "db.lab:5432"
                               << "is not postgresql://";
}

void tst_DatabaseUnits::urlRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(DatabaseUrl::parse(text, &error).isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void tst_DatabaseUnits::urlFromConfigFile()
{
    QTemporaryDir folder;
    const QString ini = folder.filePath("config.ini");
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[defaultAddr]\nDMM=TCPIP0::1.2.3.4::5025::SOCKET\n[database]\n"
               "url = postgresql://lab@db/bench \n");
    file.close();
    QCOMPARE(DatabaseUrl::fromConfigFile(ini), QStringLiteral("postgresql://lab@db/bench"));
    QCOMPARE(DatabaseUrl::fromConfigFile(folder.filePath("missing.ini")), QString());
}

// What goes into the journal comes back whole: cells of any text, large numbers, records.
void tst_DatabaseUnits::journalLinesRoundTrip()
{
    JournalEntry row;
    row.runId = QStringLiteral("8b6f2c2e-0000-4000-8000-000000000001");
    row.row = {9007199254740993LL / 2, -7,
               QStringList{"+1.0E-03", "ERR", "a\tb \"c\" \\ {d,e}", QString(), "伏特"},
               1765000000123, 42};
    JournalEntry back;
    const QByteArray line = row.toLine();
    QVERIFY(!line.contains('\n'));
    QVERIFY(JournalEntry::fromLine(line, &back));
    QCOMPARE(back.kind, JournalEntry::Row);
    QCOMPARE(back.row.cells, row.row.cells);
    QCOMPARE(back.toLine(), line);

    JournalEntry end;
    end.kind = JournalEntry::End;
    end.runId = row.runId;
    end.record = {{"testItem", "L1-7"}, {"outcome", QJsonObject{{"status", "finished"}}}};
    end.figures = {{"gain", 0.0008}, {"inlMaxLsb", QJsonValue()}};
    QVERIFY(JournalEntry::fromLine(end.toLine(), &back));
    QCOMPARE(back.kind, JournalEntry::End);
    QCOMPARE(back.record, end.record);
    QCOMPARE(back.figures, end.figures);
}

void tst_DatabaseUnits::journalRefusesWhatIsNotWhole_data()
{
    QTest::addColumn<QByteArray>("line");
    JournalEntry row;
    row.runId = QStringLiteral("8b6f2c2e-0000-4000-8000-000000000001");
    row.row.step = 3;
    const QByteArray whole = row.toLine();
    QTest::newRow("cut off by a crash") << whole.left(whole.size() - 5);
    QTest::newRow("no run id") << QByteArray(R"({"kind":"row","step":1,"cells":[]})");
    QTest::newRow("row without a step") << QByteArray(
        R"({"kind":"row","runId":"8b6f2c2e-0000-4000-8000-000000000001","cells":[]})");
    QTest::newRow("unknown kind") << QByteArray(
        R"({"kind":"oops","runId":"8b6f2c2e-0000-4000-8000-000000000001"})");
    QTest::newRow("zeros of a crashed disk") << QByteArray(16, '\0');
}

void tst_DatabaseUnits::journalRefusesWhatIsNotWhole()
{
    QFETCH(QByteArray, line);
    JournalEntry entry;
    QVERIFY(!JournalEntry::fromLine(line, &entry));
}

// A journal left mid-line by a crash goes on after its last whole line; reads give whole
// lines only, however small the chunk asked for.
void tst_DatabaseUnits::journalFileKeepsWholeLines()
{
    QTemporaryDir folder;
    const QString path =
        JournalFile::pathFor(folder.filePath("[AutoTest][A][B][260101 000000].txt"));
    QCOMPARE(path, folder.filePath("[AutoTest][A][B][260101 000000].dbjournal"));
    {
        QFile crashed(path);
        QVERIFY(crashed.open(QIODevice::WriteOnly));
        crashed.write("first\nsecond\nthi");
    }
    JournalFile journal;
    QVERIFY2(journal.open(path), qPrintable(journal.error()));
    QCOMPARE(journal.size(), 13);
    QVERIFY(journal.append("third\n"));
    QVERIFY(journal.sync());
    QCOMPARE(journal.size(), 19);
    QCOMPARE(journal.readLines(0, journal.size(), 3), QByteArray("first\n"));
    QCOMPARE(journal.readLines(6, journal.size(), 100), QByteArray("second\nthird\n"));
    QCOMPARE(journal.readLines(6, 12, 100), QByteArray());
    QVERIFY(journal.remove());
    QVERIFY(!QFile::exists(path));
}

// A sync must never take a journal a run is still writing: the writer's lock keeps
// another process out, and goes with the writer.
void tst_DatabaseUnits::journalFileIsLockedWhileWritten()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("run.dbjournal");
    JournalFile writer;
    QVERIFY(writer.open(path));
    QProcess other;
    other.start("flock", {"--nonblock", path, "true"});
    QVERIFY(other.waitForFinished(10000));
    QVERIFY(other.exitCode() != 0);
    writer.close();
    other.start("flock", {"--nonblock", path, "true"});
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.exitCode(), 0);
    JournalFile sync;
    QVERIFY(sync.openExisting(path));
    QVERIFY(!JournalFile().openExisting(folder.filePath("missing.dbjournal")));
}

// Worked by hand: the valid readings lie on 0.1 + 0.2 k exactly; an ERR and an overload
// cell are left out.
void tst_DatabaseUnits::figuresOfAStraightLine()
{
    RunFigures figures;
    figures.add(1, {"+3.0E-01", "0.3"});
    figures.add(2, {"+5.0E-01", "ERR"});
    figures.add(3, {"7.0E-01", "+7.0E-01"});
    figures.add(4, {"9.0E-01", "9.9E37"});
    const QJsonObject json = figures.toJson();
    QCOMPARE(json.value("rows").toInt(), 4);
    QCOMPARE(json.value("codesWithData").toInt(), 4);
    QVERIFY(qAbs(json.value("gain").toDouble() - 0.2) < 1e-12);
    QVERIFY(qAbs(json.value("offset").toDouble() - 0.1) < 1e-12);
    QVERIFY(qAbs(json.value("inlMaxLsb").toDouble()) < 1e-9);
    QCOMPARE(json.value("missingCodes").toInt(), 0);

    RunFigures single;
    single.add(5, {"ERR"});
    const QJsonObject none = single.toJson();
    QVERIFY(none.value("gain").isUndefined() || none.value("gain").isNull());
    QVERIFY(none.value("noiseLsb").isNull());
}

void tst_DatabaseUnits::recordDatabasePart_data()
{
    QTest::addColumn<DatabaseResult>("result");
    QTest::addColumn<QString>("summary");
    DatabaseResult whole;
    whole.url = QStringLiteral("postgresql://lab@db.lab:5432/bench");
    whole.complete = true;
    whole.rowsTaken = whole.rowsStored = 25;
    QTest::newRow("whole") << whole << "the database has the whole run (25 rows)";
    DatabaseResult waiting = whole;
    waiting.complete = false;
    waiting.rowsStored = 7;
    waiting.journal = QStringLiteral("/r/[AutoTest][板 1][QA][260101 000000].dbjournal");
    waiting.error = QStringLiteral("Connection refused");
    QTest::newRow("waiting in the journal")
        << waiting
        << "database incomplete: it lacks 18 of 25 rows or the run's end; they wait in "
           "/r/[AutoTest][板 1][QA][260101 000000].dbjournal (Connection refused)";
    DatabaseResult lost = waiting;
    lost.rowsStored = 0;
    lost.rowsLost = 3;
    lost.journal.clear();
    lost.error.clear();
    QTest::newRow("lost") << lost
                          << "database incomplete: it lacks 25 of 25 rows or the run's end; 3 "
                             "rows reached neither the database nor the journal";
}

// The database part goes through the record's JSON form and a file's bytes unchanged, with
// its summary for people beside the figures.
void tst_DatabaseUnits::recordDatabasePart()
{
    QFETCH(DatabaseResult, result);
    QFETCH(QString, summary);
    QCOMPARE(result.summary(), summary);
    RunRecord record;
    record.runId = RunRecord::newRunId();
    record.outcome.status = QStringLiteral("finished");
    record.database = result;
    const QJsonObject json =
        QJsonDocument::fromJson(QJsonDocument(record.toJson()).toJson()).object();
    QCOMPARE(json.value("schemaVersion").toInt(), 3);
    const QJsonObject part = json.value("database").toObject();
    QCOMPARE(part.value("summary").toString(), summary);
    QCOMPARE(part.value("rowsPending").toInteger(), result.rowsPending());
    QCOMPARE(part.value("journal").isNull(), result.journal.isEmpty());

    const std::optional<RunRecord> read = RunRecord::fromJson(json);
    QVERIFY(read && read->database);
    QCOMPARE(read->database->summary(), summary);
    QCOMPARE(read->toJson(), json);
}

QTEST_GUILESS_MAIN(tst_DatabaseUnits)
#include "tst_databaseunits.moc"
