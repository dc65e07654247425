// The station window offscreen: set-up, start, the tiles' states as the
// operator and a screen reader see them, Stop and closing during a run, the
// records page and its export, and the layout at a small and a scaled screen.

#include "EngineStationDriver.h"
#include "FileDropLineEdit.h"
#include "JobStore.h"
#include "ScanKeys.h"
#include "RecordStores.h"
#include "SerialPort.h"
#include "HexRecord.h"
#include "RecordCsv.h"
#include "RecordStores.h"
#include "RecordsPage.h"
#include "RunHeader.h"
#include "SetupPanel.h"
#include "SlotChecklist.h"
#include "SlotTile.h"
#include "StationFakes.h"
#include "StationWindow.h"
#include "RecordFiller.h"
#include "RecordStores.h"
#include "TempFiles.h"
#include "TileGrid.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QUrl>

using namespace quobin;
using namespace quobin::testing;

namespace {

records::BoardRecord record(const QString &slot, const QString &result, int minute)
{
    records::BoardRecord r;
    r.id = QUuid::createUuid();
    r.station = QStringLiteral("bench-1");
    r.slot = slot;
    r.jobFile = QStringLiteral("main.hex");
    r.result = result;
    r.message = result == QLatin1String("success") ? QString() : QStringLiteral("No answer from the controller");
    r.started = QDateTime(QDate(2026, 12, 8), QTime(10, minute), Qt::UTC);
    r.ended = r.started.addSecs(20);
    r.seconds = 20;
    return r;
}

// One line per record: slot and result, oldest first.
QByteArray slotsAndResults(const QList<records::BoardRecord> &list)
{
    QByteArray out;
    for (const records::BoardRecord &r : list)
        out += r.slot.toUtf8() + ',' + r.result.toUtf8() + '\n';
    return out;
}

QString accessible(QWidget *widget, QAccessible::Text which)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(which) : QString();
}

// Every caption of the visible labels and buttons under root is wholly
// shown: a single line fits its width, a wrapped one its height.
QStringList clippedCaptions(QWidget *root)
{
    QStringList clipped;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        QString shown = label->text();
        if (label->buddy())
            shown.remove(QLatin1Char('&'));  // the mnemonic's mark is not drawn
        const bool fits = label->wordWrap()
            ? label->heightForWidth(label->width()) <= label->height()
                && metrics.boundingRect(room, Qt::TextWordWrap, shown).width() <= room.width()
            : metrics.horizontalAdvance(shown) <= room.width() && metrics.height() <= room.height();
        if (!fits)
            clipped << QStringLiteral("label \"%1\" in %2x%3").arg(label->text()).arg(room.width()).arg(room.height());
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty())
            continue;
        if (button->sizeHint().width() > button->width() || button->sizeHint().height() > button->height())
            clipped << QStringLiteral("button \"%1\" in %2x%3").arg(button->text()).arg(button->width()).arg(button->height());
    }
    return clipped;
}

struct StationRig {
    explicit StationRig(const QByteArray &setupIni = {})
    {
        setupPath = files.filePath(QStringLiteral("quobin-station.ini"));
        if (!setupIni.isEmpty())
            files.write(QStringLiteral("quobin-station.ini"), setupIni);
        jobPath = files.write(QStringLiteral("main.hex"), sim::HexRecord::sampleImage(20));
        window = std::make_unique<StationWindow>(
            StationWindowServices{station, boxes, fileDialog, saveDialog, sounds,
                                  [this] { return candidates; },
                                  [this](const QString &target) {
                                      targetsOpened << target;
                                      if (!realStore.isEmpty())
                                          return records::openRecordStore(realStore);
                                      if (storeRefused)
                                          throw records::RecordStoreError(QStringLiteral("no such server"));
                                      auto view = std::make_unique<StoreView>(store);
                                      return std::unique_ptr<records::RecordStore>(std::move(view));
                                  },
                                  [](const QList<records::BoardRecord> &list) { return slotsAndResults(list); },
                                  {},
                                  [this](const QString &target) {
                                      jobTargetsOpened << target;
                                      if (!jobsRefusal.isEmpty())
                                          throw records::RecordStoreError(jobsRefusal);
                                      return records::JobStore::onFile(jobsFile);
                                  },
                                  &approvals},
            setupPath);
        window->resize(1024, 600);
    }

    // A window of the test's own over the one store, as openStore hands out.
    class StoreView : public records::RecordStore {
    public:
        explicit StoreView(MemoryStore &store) : m_store(store) {}
        void commit(const records::BoardRecord &r) override { m_store.commit(r); }
        QList<records::BoardRecord> read(const QDateTime &since) override { return m_store.read(since); }
        QString describe() const override { return m_store.describe(); }

    private:
        MemoryStore &m_store;
    };

    // Ticks the ports and starts with the job file.
    void startWith(const QStringList &ports, const std::function<void()> &beforeStart = {})
    {
        SetupPanel *setup = window->setupPanel();
        setup->refreshSlots();
        setup->jobEdit()->setText(jobPath);
        emit setup->jobEdit()->editingFinished();
        for (int i = 0; i < setup->slotList()->count(); ++i)
            setup->slotList()->box(i)->setChecked(ports.contains(setup->slotList()->port(i)));
        if (beforeStart)
            beforeStart();
        window->startStopButton()->click();
    }

    TempFiles files;
    QString setupPath;
    QString jobPath;
    PlayedStation station;
    MemoryStore store;
    bool storeRefused = false;
    QString realStore;  // a SQLite file that openStore opens instead of the memory store
    QStringList targetsOpened;
    // The approved jobs are kept in a real SQLite file.
    QString jobsFile = files.filePath(QStringLiteral("jobs.sqlite"));
    QString jobsRefusal;  // what opening the jobs throws, when not empty
    QStringList jobTargetsOpened;
    ScriptedApprovalDialog approvals;
    RecordingBoxes boxes;
    ScriptedFileDialog fileDialog;
    ScriptedSaveDialog saveDialog;
    CountingSounds sounds;
    QList<SlotCandidate> candidates{{QStringLiteral("Com 1"), QStringLiteral("/dev/ttyS0 (default)")},
                                    {QStringLiteral("Com 2"), QStringLiteral("/dev/ttyS1 (default)")},
                                    {QStringLiteral("Com 3"), QStringLiteral("/dev/ttyS2 (default)")},
                                    {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"),
                                     QStringLiteral("/dev/ttyUSB0, FTDI FT232R, serial A1")}};
    std::unique_ptr<StationWindow> window;
};

// Emits a slot's change from a thread of its own, as an engine's slot does.
void emitFromThread(PlayedStation &station, int index, const SlotView &view)
{
    std::unique_ptr<QThread> thread(QThread::create([&] { emit station.slotChanged(index, view); }));
    thread->start();
    thread->wait();
}

SlotView viewOf(SlotState state, const QString &reason = {}, int percent = 0)
{
    SlotView view;
    view.label = QStringLiteral("Com 1");
    view.adapter = QStringLiteral("/dev/ttyS0 (default)");
    view.state = state;
    view.reason = reason;
    view.percent = percent;
    view.secondsLeft = state == SlotState::Flashing ? 65 : -1;
    view.passed = 4;
    view.failed = 1;
    return view;
}

} // namespace

class TestStationWindow : public QObject {
    Q_OBJECT

private slots:
    // The header's notice of records waiting for their server says why
    // they wait: the real driver on a real store whose server refuses
    // connections, with a record already in its spool.
    void recordsWaitingComeWithTheServersReason()
    {
        TempFiles files;
        qputenv("XDG_DATA_HOME", files.filePath(QStringLiteral("data")).toUtf8());
        QDir().mkpath(files.filePath(QStringLiteral("data")));
        const QString target = QStringLiteral("postgresql://quobin@127.0.0.1:1/line");
        std::unique_ptr<records::RecordStore> store = records::openRecordStore(target);
        records::BoardRecord record;
        record.id = QUuid::createUuid();
        record.slot = QStringLiteral("Com 1");
        record.result = QStringLiteral("success");
        record.started = record.ended = QDateTime::currentDateTimeUtc();
        store->commit(record);

        EngineStationDriver driver({}, [](const QString &) -> std::unique_ptr<SerialPort> { return nullptr; },
                                   QStringLiteral("1.0"));
        QSignalSpy notices(&driver, &StationDriver::notice);
        StationSetup setup;
        setup.jobPath = files.write(QStringLiteral("main.hex"), sim::HexRecord::sampleImage(20));
        setup.ports = {files.filePath(QStringLiteral("no-such-device"))};
        setup.recordsTarget = target;
        driver.start(setup, *store);
        // libpq's own words follow, in the desktop's language.
        const QString expected =
            QStringLiteral("1 records waiting for the server: Cannot reach the records server %1: ").arg(target);
        const auto said = [&] {
            for (const QList<QVariant> &notice : std::as_const(notices))
                if (notice.value(0).toString().startsWith(expected) && notice.value(0).toString().size() > expected.size() + 5)
                    return true;
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(said(), qPrintable([&] {
                                      QStringList texts;
                                      for (const QList<QVariant> &notice : std::as_const(notices))
                                          texts << notice.value(0).toString();
                                      return texts.join(QLatin1Char('\n'));
                                  }()),
                                  20000);
        QSignalSpy ended(&driver, &StationDriver::ended);
        driver.requestStop();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 10000);
        qunsetenv("XDG_DATA_HOME");
    }

    void setupIsReadCheckedAndSaved();
    void jobFileByBrowseAndDrop();
    void startLocksTheSetupAndShowsOneTilePerSlot();
    void startIsRefusedWithAReason_data();
    void startIsRefusedWithAReason();
    void tileStatesForEyesAndScreenReaders_data();
    void tileStatesForEyesAndScreenReaders();
    void headerCounts();
    void stopAsksOnlyWhileBoardsAreInProgress();
    void closingDuringARunStopsFirst();
    void spaceStartsAndStopsButTicksInTheSlotList();
    void tonesAtPassAndFailureUnlessSwitchedOff();
    void recordsFilterAndExport();
    void recordsThatCannotBeRead();
    void exportedCellsAreNeverFormulas();
    void theSetupKeepsNoPasswordAndIsTheOwnersAlone();
    void theRecordsTabChangesNoFile();
    void recordsOfALongHistoryInPages();
    void tilesReflowWithTheWindow();
    void smallScreenShowsEveryCaption_data();
    void smallScreenShowsEveryCaption();
    void manySlotsCanBeReadFromAfar_data();
    void manySlotsCanBeReadFromAfar();
    void everyControlHasItsOwnMnemonic();
    void aSetupThatCannotBeSavedIsSaidWithItsPath();
    void longTextsNeverWidenTheWindowBeyondTheScreen();
    void supervisorApprovesAndOperatorPicksAJob();
    void scansGoToTheLowestWaitingSlot();
};

void TestStationWindow::setupIsReadCheckedAndSaved()
{
    StationRig rig;
    // A set-up from an earlier session, with a slot whose adapter is not plugged in now.
    saveStationSetup(rig.setupPath, {rig.jobPath, {QStringLiteral("Com 2"), QStringLiteral("/dev/serial/by-id/usb-gone")},
                                     QStringLiteral("/tmp/line 4.sqlite"), QStringLiteral("bench 7"), false});
    StationRig reopened;
    reopened.setupPath = rig.setupPath;
    reopened.window.reset();
    reopened.window = std::make_unique<StationWindow>(
        StationWindowServices{reopened.station, reopened.boxes, reopened.fileDialog, reopened.saveDialog,
                              reopened.sounds, [&] { return reopened.candidates; }, nullptr, nullptr},
        rig.setupPath);
    SetupPanel *setup = reopened.window->setupPanel();
    const StationSetup shown = setup->setup();
    QCOMPARE(shown.jobPath, rig.jobPath);
    QCOMPARE(shown.ports, QStringList({QStringLiteral("Com 2"), QStringLiteral("/dev/serial/by-id/usb-gone")}));
    QCOMPARE(shown.recordsTarget, QStringLiteral("/tmp/line 4.sqlite"));
    QCOMPARE(shown.stationName, QStringLiteral("bench 7"));
    QVERIFY(!reopened.window->soundBox()->isChecked());
    QCOMPARE(setup->slotList()->count(), 5);  // the four found and the missing one
    QVERIFY(setup->slotList()->box(4)->text().contains(QStringLiteral("not found now")));

    // The job's name and SHA-256 are shown at once, and it has no problems.
    QFile job(rig.jobPath);
    QVERIFY(job.open(QIODevice::ReadOnly));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(job.readAll(), QCryptographicHash::Sha256).toHex());
    QVERIFY(setup->jobInfo()->text().contains(QStringLiteral("main.hex")));
    QVERIFY(setup->jobInfo()->text().contains(sha));
    QVERIFY(setup->job().usable());
    QCOMPARE(reopened.window->header()->jobLabel()->text(), QStringLiteral("main.hex  ") + sha.left(12));

    // A broken file lists its problems as soon as it is named.
    const QString broken = rig.files.write(QStringLiteral("broken.hex"), ":10000000FF\r\n");
    setup->jobEdit()->setText(broken);
    emit setup->jobEdit()->editingFinished();
    QVERIFY(!setup->job().usable());
    QVERIFY(setup->problems()->isVisibleTo(reopened.window.get()));
    QVERIFY(setup->problems()->text().contains(QStringLiteral("end-of-file")));
    setup->jobEdit()->setText(rig.files.filePath(QStringLiteral("absent.hex")));
    emit setup->jobEdit()->editingFinished();
    QVERIFY(setup->problems()->text().startsWith(QStringLiteral("The file cannot be read")));

    // Closing saves what is shown.
    setup->stationEdit()->setText(QStringLiteral("bench 8"));
    setup->slotList()->box(0)->setChecked(true);
    reopened.window->soundBox()->setChecked(true);
    reopened.window->show();
    QVERIFY(reopened.window->close());
    const StationSetup saved = loadStationSetup(rig.setupPath);
    QCOMPARE(saved.stationName, QStringLiteral("bench 8"));
    QCOMPARE(saved.ports, QStringList({QStringLiteral("Com 1"), QStringLiteral("Com 2"),
                                       QStringLiteral("/dev/serial/by-id/usb-gone")}));
    QVERIFY(saved.sound);
}

void TestStationWindow::jobFileByBrowseAndDrop()
{
    StationRig rig;
    SetupPanel *setup = rig.window->setupPanel();
    rig.fileDialog.answer = rig.jobPath;
    setup->browseButton()->click();
    QCOMPARE(rig.fileDialog.calls, 1);
    QCOMPARE(setup->jobEdit()->text(), rig.jobPath);
    QVERIFY(setup->job().usable());

    // Cancelling the dialog keeps the job.
    rig.fileDialog.answer.clear();
    setup->browseButton()->click();
    QCOMPARE(setup->jobEdit()->text(), rig.jobPath);

    const QString other = rig.files.write(QStringLiteral("other.hex"), sim::HexRecord::sampleImage(3));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    rig.window->show();
    // As a drag from another program arrives: enter, move, drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(setup->jobEdit(), &enter);
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(setup->jobEdit(), &move);
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(setup->jobEdit(), &drop);
    QCOMPARE(setup->jobEdit()->text(), other);
    QVERIFY(setup->jobInfo()->text().contains(QStringLiteral("other.hex")));
}

void TestStationWindow::startLocksTheSetupAndShowsOneTilePerSlot()
{
    StationRig rig;
    rig.window->show();
    rig.startWith({QStringLiteral("Com 1"), QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0")});
    QCOMPARE(rig.boxes.boxes.size(), 0);
    QCOMPARE(rig.station.started.size(), 1);
    QCOMPARE(rig.station.started[0].ports,
             QStringList({QStringLiteral("Com 1"), QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0")}));
    QCOMPARE(rig.station.store != nullptr, true);
    QVERIFY(rig.window->running());
    QCOMPARE(rig.window->pages()->currentWidget(), rig.window->runPage());
    QCOMPARE(rig.window->startStopButton()->text(), QStringLiteral("&Stop"));

    const QList<SlotTile *> &tiles = rig.window->tileGrid()->tiles();
    QCOMPARE(tiles.size(), 2);
    QCOMPARE(accessible(tiles[0], QAccessible::Name), QStringLiteral("Slot Com 1"));
    QCOMPARE(accessible(tiles[1], QAccessible::Name), QStringLiteral("Slot usb-FTDI_FT232R_A1-if00-port0"));
    QCOMPARE(accessible(tiles[0], QAccessible::Description), QStringLiteral("waiting for a board"));
    // The adapter's description is cut to the tile, and whole in its tooltip.
    QCOMPARE(tiles[1]->adapterLabel()->toolTip(), QStringLiteral("/dev/ttyUSB0, FTDI FT232R, serial A1"));
    QCOMPARE(tiles[0]->adapterLabel()->text(), QStringLiteral("/dev/ttyS0 (default)"));

    // Neither the job nor the slots can be changed during the run.
    SetupPanel *setup = rig.window->setupPanel();
    for (QWidget *control : {static_cast<QWidget *>(setup->jobEdit()), static_cast<QWidget *>(setup->browseButton()),
                             static_cast<QWidget *>(setup->slotList()), static_cast<QWidget *>(setup->recordsEdit()),
                             static_cast<QWidget *>(setup->stationEdit())})
        QVERIFY2(!control->isEnabled(), qPrintable(control->metaObject()->className()));

    // The set-up was saved at start, so a crash mid-run keeps it.
    QCOMPARE(loadStationSetup(rig.setupPath).ports.size(), 2);

    emit rig.station.ended(QString());
    QTRY_VERIFY(!rig.window->running());
    QVERIFY(setup->slotList()->isEnabled());
    QCOMPARE(rig.window->startStopButton()->text(), QStringLiteral("&Start"));
}

void TestStationWindow::startIsRefusedWithAReason_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no slot") << "no slot" << "Tick at least one slot.";
    QTest::newRow("bad job") << "bad job" << "The job file cannot be flashed:";
    QTest::newRow("job broken since it was checked") << "broken since" << "The job file cannot be flashed:";
    QTest::newRow("store") << "store" << "The records cannot be written: no such server";
    QTest::newRow("station") << "station" << "No slot can be opened";
}

void TestStationWindow::startIsRefusedWithAReason()
{
    QFETCH(QString, what);
    QFETCH(QString, expected);
    StationRig rig;
    QStringList ports{QStringLiteral("Com 3")};
    if (what == QLatin1String("no slot"))
        ports.clear();
    if (what == QLatin1String("bad job"))
        rig.jobPath = rig.files.write(QStringLiteral("bad.hex"), ":10000000FF\r\n");
    rig.storeRefused = what == QLatin1String("store");
    if (what == QLatin1String("station"))
        rig.station.refusal = QStringLiteral("No slot can be opened");
    rig.startWith(ports, [&] {
        if (what == QLatin1String("broken since"))
            rig.files.write(QStringLiteral("main.hex"), ":10000000FF\r\n");
    });
    QCOMPARE(rig.boxes.boxes.size(), 1);
    QCOMPARE(rig.boxes.boxes[0].kind, QStringLiteral("warning"));
    QVERIFY2(rig.boxes.boxes[0].text.startsWith(expected), qPrintable(rig.boxes.boxes[0].text));
    QVERIFY(!rig.window->running());
    QVERIFY(rig.window->setupPanel()->slotList()->isEnabled());
    QCOMPARE(rig.window->startStopButton()->text(), QStringLiteral("&Start"));
}

void TestStationWindow::tileStatesForEyesAndScreenReaders_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("described");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("waiting") << int(SlotState::Waiting) << QString() << "waiting for a board" << "\u25CB";
    QTest::newRow("flashing") << int(SlotState::Flashing) << QString() << "flashing 45 %" << "\u25B6";
    QTest::newRow("pass") << int(SlotState::Pass) << QString() << "PASS" << "\u2714";
    QTest::newRow("no answer") << int(SlotState::Fail) << "No answer from the controller"
                               << "FAIL: No answer from the controller" << "\u2718";
    QTest::newRow("rejected") << int(SlotState::Fail) << "The controller rejected line 123 three times"
                              << "FAIL: The controller rejected line 123 three times" << "\u2718";
    QTest::newRow("unplugged") << int(SlotState::Fail) << "Adapter unplugged" << "FAIL: Adapter unplugged" << "\u2718";
    QTest::newRow("no adapter") << int(SlotState::NoAdapter) << QString() << "no adapter" << "\u26A0";
    QTest::newRow("cancelled") << int(SlotState::Cancelled) << QString() << "CANCELLED" << "\u25A0";
    QTest::newRow("record not saved") << int(SlotState::Unsaved) << QString() << "record not saved yet" << "\u26A0";
    QTest::newRow("scan wanted") << int(SlotState::ScanWanted) << QString() << "SCAN BOARD ID; the next scan goes here"
                                 << "\u2261";
}

void TestStationWindow::tileStatesForEyesAndScreenReaders()
{
    QFETCH(int, state);
    QFETCH(QString, reason);
    QFETCH(QString, described);
    QFETCH(QString, symbol);
    StationRig rig;
    rig.window->show();
    rig.startWith({QStringLiteral("Com 1"), QStringLiteral("Com 2")});
    emitFromThread(rig.station, 0, viewOf(SlotState(state), reason, 45));

    SlotTile *tile = rig.window->tileGrid()->tiles()[0];
    QTRY_COMPARE(tile->countsLabel()->text(), QStringLiteral("Passed 4   Failed 1"));
    QCOMPARE(accessible(tile, QAccessible::Description), described);
    QCOMPARE(accessible(tile, QAccessible::Name), QStringLiteral("Slot Com 1"));
    // A failure's reason stands under the large word.
    const bool failed = SlotState(state) == SlotState::Fail;
    const bool scan = SlotState(state) == SlotState::ScanWanted;
    QCOMPARE(tile->stateLabel()->text(), symbol + QLatin1Char(' ')
                                             + (failed ? QStringLiteral("FAIL") : scan ? QStringLiteral("SCAN BOARD ID") : described));
    QCOMPARE(tile->reasonLabel()->isVisible(), failed);
    if (failed)
        QCOMPARE(tile->reasonLabel()->text(), reason);
    QVERIFY(tile->stateLabel()->font().pointSize() >= 24);
    QCOMPARE(tile->countsLabel()->text(), QStringLiteral("Passed 4   Failed 1"));
    const bool flashing = SlotState(state) == SlotState::Flashing;
    QCOMPARE(tile->progressBar()->isVisible(), flashing);
    QCOMPARE(tile->timeLeftLabel()->isVisible(), flashing);
    if (flashing) {
        QCOMPARE(tile->progressBar()->value(), 45);
        QCOMPARE(tile->timeLeftLabel()->text(), QStringLiteral("1:05 left"));
    }
    // Each state has a colour of its own, and the other tile is untouched.
    QCOMPARE(tile->palette().color(QPalette::Window), stateColours(SlotState(state)).background);
    QCOMPARE(accessible(rig.window->tileGrid()->tiles()[1], QAccessible::Description), QStringLiteral("waiting for a board"));

    // The colours of all states differ, so a glance tells them apart.
    QSet<QRgb> colours;
    for (SlotState s : {SlotState::NoAdapter, SlotState::Waiting, SlotState::Flashing, SlotState::Pass, SlotState::Fail})
        colours.insert(stateColours(s).background.rgb());
    QCOMPARE(colours.size(), 5);
}

void TestStationWindow::headerCounts()
{
    StationRig rig;
    rig.window->show();
    rig.startWith({QStringLiteral("Com 1")});
    RunTotals totals;
    totals.jobName = QStringLiteral("main.hex");
    totals.jobSha256 = QStringLiteral("0123456789abcdef0123");
    totals.passed = 11;
    totals.failed = 2;
    totals.firstPassYield = 100.0 * 11 / 12;
    totals.boardsPerHour = 47.6;
    std::unique_ptr<QThread> thread(QThread::create([&] { emit rig.station.totalsChanged(totals); }));
    thread->start();
    thread->wait();
    const QString expected = QStringLiteral("Passed 11   Failed 2   First-pass yield 91.7 %   Boards per hour 48");
    QTRY_COMPARE(rig.window->header()->totalsLabel()->text(), expected);
    QCOMPARE(accessible(rig.window->header(), QAccessible::Name), QStringLiteral("Totals"));
    QCOMPARE(accessible(rig.window->header(), QAccessible::Description), expected);
    QCOMPARE(rig.window->header()->jobLabel()->text(), QStringLiteral("main.hex  0123456789ab"));

    // Before the first board there is no yield to tell.
    QCOMPARE(totalsText(RunTotals{}), QStringLiteral("Passed 0   Failed 0   First-pass yield -   Boards per hour 0"));

    // No-responses are counted apart from the boards, and a slot whose
    // line keeps sending says so on its tile.
    totals.noResponse = 3;
    emit rig.station.totalsChanged(totals);
    QTRY_COMPARE(rig.window->header()->totalsLabel()->text(), expected + QStringLiteral("   No response 3"));
    emitFromThread(rig.station, 0, viewOf(SlotState::Noisy));
    QTRY_COMPARE(accessible(rig.window->tileGrid()->tiles()[0], QAccessible::Description), QStringLiteral("line noisy"));
}

void TestStationWindow::stopAsksOnlyWhileBoardsAreInProgress()
{
    StationRig rig;
    rig.window->show();
    rig.startWith({QStringLiteral("Com 1")});

    // Boards in progress: the operator is asked, and No goes on.
    rig.station.inProgress = true;
    rig.boxes.answers = {false};
    rig.window->startStopButton()->click();
    QCOMPARE(rig.boxes.boxes.size(), 1);
    QCOMPARE(rig.boxes.boxes[0].kind, QStringLiteral("yesNo"));
    QCOMPARE(rig.station.stopRequests, 0);
    QVERIFY(rig.window->running());

    // Yes cancels them; the window waits for the station to end.
    rig.boxes.answers = {true};
    rig.window->startStopButton()->click();
    QCOMPARE(rig.station.stopRequests, 1);
    QVERIFY(!rig.window->startStopButton()->isEnabled());
    QVERIFY(!rig.window->setupPanel()->slotList()->isEnabled());
    emit rig.station.ended(QString());
    QTRY_VERIFY(!rig.window->running());
    QVERIFY(rig.window->startStopButton()->isEnabled());
    QVERIFY(rig.window->setupPanel()->slotList()->isEnabled());

    // Every slot waiting: Stop needs no question.
    rig.startWith({QStringLiteral("Com 1")});
    rig.station.inProgress = false;
    rig.window->startStopButton()->click();
    QCOMPARE(rig.boxes.boxes.size(), 2);
    QCOMPARE(rig.station.stopRequests, 2);

    // A run that ends on its own says why.
    emit rig.station.ended(QStringLiteral("The records cannot be written: disk full"));
    QTRY_COMPARE(rig.boxes.boxes.size(), 3);
    QCOMPARE(rig.boxes.boxes[2].text, QStringLiteral("The records cannot be written: disk full"));
}

void TestStationWindow::closingDuringARunStopsFirst()
{
    StationRig rig;
    rig.window->show();
    rig.startWith({QStringLiteral("Com 1")});
    rig.station.inProgress = true;

    // No: the run goes on and the window stays.
    rig.boxes.answers = {false};
    QVERIFY(!rig.window->close());
    QVERIFY(rig.window->isVisible());
    QCOMPARE(rig.station.stopRequests, 0);

    // Yes: the boards are cancelled and recorded, then the window closes.
    rig.boxes.answers = {true};
    QVERIFY(!rig.window->close());
    QCOMPARE(rig.station.stopRequests, 1);
    QVERIFY(rig.window->isVisible());
    // A second close while stopping asks nothing more.
    QVERIFY(!rig.window->close());
    QCOMPARE(rig.boxes.boxes.size(), 2);
    emit rig.station.ended(QString());
    QTRY_VERIFY(!rig.window->isVisible());
    QVERIFY(QFile::exists(rig.setupPath));
}

void TestStationWindow::spaceStartsAndStopsButTicksInTheSlotList()
{
    StationRig rig;
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()) || true);
    SetupPanel *setup = rig.window->setupPanel();
    setup->jobEdit()->setText(rig.jobPath);
    emit setup->jobEdit()->editingFinished();

    // In the slot list Space ticks the slot with the focus.
    setup->slotList()->box(1)->setFocus();
    QTest::keyClick(setup->slotList()->box(1), Qt::Key_Space);
    QVERIFY(setup->slotList()->box(1)->isChecked());
    QCOMPARE(rig.station.started.size(), 0);

    // On the button, Space starts, and again stops.
    rig.window->startStopButton()->setFocus();
    QTest::keyClick(rig.window->startStopButton(), Qt::Key_Space);
    QCOMPARE(rig.station.started.size(), 1);
    QCOMPARE(rig.station.started[0].ports, QStringList{QStringLiteral("Com 2")});
    QTest::keyClick(rig.window->startStopButton(), Qt::Key_Space);
    QCOMPARE(rig.station.stopRequests, 1);
}

void TestStationWindow::tonesAtPassAndFailureUnlessSwitchedOff()
{
    StationRig rig;
    rig.window->soundBox()->setChecked(true);
    rig.startWith({QStringLiteral("Com 1")});
    emit rig.station.boardEnded(0, true);
    emit rig.station.boardEnded(0, false);
    QTRY_COMPARE(rig.sounds.tones, QStringList({QStringLiteral("pass"), QStringLiteral("fail")}));
    rig.window->soundBox()->setChecked(false);
    emit rig.station.boardEnded(0, true);
    QTest::qWait(20);
    QCOMPARE(rig.sounds.tones.size(), 2);
}

// The window's Export CSV is the one CSV writer of quobin-cli records: a
// station or job named as a formula reaches the spreadsheet as text.
void TestStationWindow::exportedCellsAreNeverFormulas()
{
    StationRig rig;
    rig.window.reset();
    rig.window = std::make_unique<StationWindow>(
        StationWindowServices{rig.station, rig.boxes, rig.fileDialog, rig.saveDialog, rig.sounds,
                              [&] { return rig.candidates; },
                              [&](const QString &) {
                                  return std::unique_ptr<records::RecordStore>(std::make_unique<StationRig::StoreView>(rig.store));
                              },
                              [](const QList<records::BoardRecord> &list) { return records::recordsCsv(list); }},
        rig.setupPath);
    records::BoardRecord hostile = record(QStringLiteral("Com 1"), QStringLiteral("no-response"), 1);
    hostile.station = QStringLiteral("=HYPERLINK(\"http://x.example\",\"open\")");
    hostile.jobFile = QStringLiteral("=1+2+cmd|' /C calc'!A0.hex");
    hostile.message = QStringLiteral("@SUM(1+1)");
    hostile.detail = QStringLiteral("-2+3");
    hostile.logPath = QStringLiteral("\t=1");
    rig.store.kept = {hostile};
    rig.window->show();
    rig.window->pages()->setCurrentWidget(rig.window->recordsPage());
    RecordsPage *page = rig.window->recordsPage();
    QTRY_COMPARE(page->table()->rowCount(), 1);
    QTRY_VERIFY(page->exportButton()->isEnabled());
    rig.saveDialog.answer = rig.files.filePath(QStringLiteral("formulas.csv"));
    {
        QSignalSpy exported(page, &RecordsPage::exportFinished);
        page->exportButton()->click();
        QVERIFY(exported.wait(10000));
    }
    QFile csv(rig.saveDialog.answer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    const QList<QByteArray> rows = text.split('\n');
    QVERIFY2(rows.size() >= 2, text.constData());
    // Each cell, quoted or not, begins after a comma or at a line's start;
    // the CR of a row's CR LF ends an empty last cell.
    static const QRegularExpression formulaCell(QStringLiteral("(^|,)\"?([=+\\-@\\t]|\\r(?!\\n))"),
                                                QRegularExpression::MultilineOption);
    QVERIFY2(!formulaCell.match(QString::fromUtf8(text)).hasMatch(), text.constData());
    QVERIFY2(text.contains("\"'=HYPERLINK(\"\"http://x.example\"\",\"\"open\"\")\""), text.constData());
    QVERIFY2(text.contains(",'=1+2+cmd|' /C calc'!A0.hex,"), text.constData());
    QVERIFY2(text.contains(",'@SUM(1+1),'-2+3,"), text.constData());
}

// The set-up file keeps the records target but never its password, and is
// readable by its owner alone once it names a target.
void TestStationWindow::theSetupKeepsNoPasswordAndIsTheOwnersAlone()
{
    StationRig rig;
    rig.window->setupPanel()->recordsEdit()->setText(QStringLiteral("postgresql://line:Sup3rSecret@db.example:5433/line?sslmode=verify-full"));
    rig.window->close();
    QFile file(rig.setupPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ini = file.readAll();
    QVERIFY2(!ini.contains("Sup3r"), ini.constData());
    QVERIFY2(ini.contains("postgresql://line@db.example:5433/line?sslmode=verify-full"), ini.constData());
    QCOMPARE(QFileInfo(rig.setupPath).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QCOMPARE(loadStationSetup(rig.setupPath).recordsTarget,
             QStringLiteral("postgresql://line@db.example:5433/line?sslmode=verify-full"));
}

void TestStationWindow::recordsFilterAndExport()
{
    StationRig rig;
    rig.store.kept = {record(QStringLiteral("Com 1"), QStringLiteral("success"), 1),
                      record(QStringLiteral("Com 2"), QStringLiteral("no-response"), 2),
                      record(QStringLiteral("Com 1"), QStringLiteral("transfer-error"), 3),
                      record(QStringLiteral("Com 2"), QStringLiteral("success"), 4)};
    rig.window->show();
    rig.window->pages()->setCurrentWidget(rig.window->recordsPage());
    RecordsPage *page = rig.window->recordsPage();
    QTRY_COMPARE(page->table()->rowCount(), 4);
    QCOMPARE(page->table()->item(0, 1)->text(), QStringLiteral("Com 2"));  // newest first
    QCOMPARE(page->table()->item(0, 2)->text(), QStringLiteral("success"));

    page->resultFilter()->setCurrentText(QStringLiteral("Failed"));
    QTRY_COMPARE(page->table()->rowCount(), 2);
    page->slotFilter()->setCurrentText(QStringLiteral("Com 1"));
    QTRY_COMPARE(page->table()->rowCount(), 1);
    QCOMPARE(page->table()->item(0, 2)->text(), QStringLiteral("transfer-error"));
    page->resultFilter()->setCurrentText(QStringLiteral("All results"));
    QTRY_COMPARE(page->table()->rowCount(), 2);
    QTRY_VERIFY(page->exportButton()->isEnabled());

    // The export writes what is shown, oldest first.
    rig.saveDialog.answer = rig.files.filePath(QStringLiteral("export.csv"));
    {
        QSignalSpy exported(page, &RecordsPage::exportFinished);
        page->exportButton()->click();
        QVERIFY(exported.wait(10000));
    }
    QFile csv(rig.saveDialog.answer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), QByteArray("Com 1,success\nCom 1,transfer-error\n"));

    // A record committed during a run shows when its board ends; the
    // filter stays as chosen.
    rig.startWith({QStringLiteral("Com 1")});
    rig.window->pages()->setCurrentWidget(page);
    rig.store.commit(record(QStringLiteral("Com 1"), QStringLiteral("success"), 5));
    emit rig.station.boardEnded(0, true);
    QTRY_COMPARE(page->table()->rowCount(), 3);
    QCOMPARE(page->slotFilter()->currentText(), QStringLiteral("Com 1"));

    // An export that cannot be written says so.
    rig.saveDialog.answer = rig.files.filePath(QStringLiteral("no/such/folder/export.csv"));
    {
        QSignalSpy exported(page, &RecordsPage::exportFinished);
        page->exportButton()->click();
        QVERIFY(exported.wait(10000));
    }
    QCOMPARE(rig.boxes.boxes.size(), 1);
    QVERIFY(rig.boxes.boxes[0].text.startsWith(QStringLiteral("The records could not be written to")));
}

void TestStationWindow::recordsThatCannotBeRead()
{
    StationRig rig;
    rig.store.unreadable = true;
    rig.window->pages()->setCurrentWidget(rig.window->recordsPage());
    QTRY_COMPARE(rig.window->recordsPage()->stateLabel()->text(), QStringLiteral("The records cannot be read: disk on fire"));
    QCOMPARE(rig.window->recordsPage()->table()->rowCount(), 0);
    QVERIFY(!rig.window->recordsPage()->exportButton()->isEnabled());
    QCOMPARE(rig.boxes.boxes.size(), 0);
}

// Between runs the Records tab reads through the real read-only reader: a
// SQLite file of another program is refused with the reason and left byte
// for byte as it was, with no write-ahead log started beside it.
void TestStationWindow::theRecordsTabChangesNoFile()
{
    StationRig rig;
    const QString foreign = rig.files.filePath(QStringLiteral("other.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        db.setDatabaseName(foreign);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE notes (body TEXT)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    QFile file(foreign);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    rig.window.reset();
    rig.window = std::make_unique<StationWindow>(
        StationWindowServices{rig.station, rig.boxes, rig.fileDialog, rig.saveDialog, rig.sounds,
                              [&] { return rig.candidates; },
                              [](const QString &target) { return records::openRecordStore(target); },
                              [](const QList<records::BoardRecord> &list) { return records::recordsCsv(list); },
                              [](const QString &target) { return records::openRecordReader(target); }},
        rig.setupPath);
    rig.window->setupPanel()->recordsEdit()->setText(foreign);
    rig.window->pages()->setCurrentWidget(rig.window->recordsPage());
    QTRY_VERIFY2(rig.window->recordsPage()->stateLabel()->text().contains(QLatin1String("is not a Quobin records database")),
                 qPrintable(rig.window->recordsPage()->stateLabel()->text()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QVERIFY(!QFile::exists(foreign + QStringLiteral("-wal")));
}

void TestStationWindow::tilesReflowWithTheWindow()
{
    StationRig rig;
    for (int n = 4; n <= 8; ++n)
        rig.candidates.append({QStringLiteral("Com %1").arg(n), QString()});
    QStringList eight;
    for (int n = 1; n <= 8; ++n)
        eight << QStringLiteral("Com %1").arg(n);
    rig.window->resize(1600, 700);
    rig.window->show();
    rig.startWith(eight);
    TileGrid *grid = rig.window->tileGrid();
    QCOMPARE(grid->tiles().size(), 8);
    QTRY_COMPARE(grid->columns(), 4);
    rig.window->resize(700, 1200);
    QTRY_COMPARE(grid->columns(), 2);
    // The tiles fill the grid's space.
    const QRect last = grid->tiles().last()->geometry();
    QVERIFY(last.right() >= grid->width() - 10);
    QVERIFY(last.bottom() >= grid->height() - 10);
}

void TestStationWindow::smallScreenShowsEveryCaption_data()
{
    QTest::addColumn<int>("slotCount");
    QTest::newRow("3 slots") << 3;
    QTest::newRow("8 slots") << 8;
}

void TestStationWindow::smallScreenShowsEveryCaption()
{
    QFETCH(int, slotCount);
    StationRig rig;
    for (int n = 4; n <= 8; ++n)
        rig.candidates.append({QStringLiteral("Com %1").arg(n), QStringLiteral("/dev/ttyS%1 (default)").arg(n - 1)});
    QStringList ports;
    for (int n = 1; n <= slotCount; ++n)
        ports << QStringLiteral("Com %1").arg(n);
    // A 1024x600 screen, less a panel and the window's frame.
    rig.window->resize(1024, 560);
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QVERIFY2(rig.window->minimumSizeHint().width() <= 1024 && rig.window->minimumSizeHint().height() <= 560,
             qPrintable(QStringLiteral("needs %1x%2").arg(rig.window->minimumSizeHint().width())
                            .arg(rig.window->minimumSizeHint().height())));
    QStringList clipped = clippedCaptions(rig.window->setupPanel());
    rig.startWith(ports);
    // One slot of each state, the longest failure among them.
    // With eight, a tile that wants a scan, marked, with a refused one's reason.
    const SlotState states[] = {SlotState::Waiting, SlotState::Flashing, SlotState::Fail, SlotState::Pass,
                                SlotState::NoAdapter, SlotState::ScanWanted};
    for (int i = 0; i < slotCount; ++i) {
        SlotView view = viewOf(states[i % 6], QStringLiteral("The controller rejected line 123 three times"), 100);
        if (view.state == SlotState::ScanWanted)
            view.scanRefusal = QStringLiteral("QB123: it does not match the job's rule ^QB[0-9]{8}$");
        view.label = ports[i];
        view.passed = 1234;
        view.failed = 567;
        emit rig.station.slotChanged(i, view);
    }
    RunTotals totals;
    totals.jobName = QStringLiteral("main.hex");
    totals.jobSha256 = QStringLiteral("0123456789abcdef");
    totals.passed = 12345;
    totals.failed = 678;
    totals.firstPassYield = 100.0 / 3;
    totals.boardsPerHour = 1234;
    emit rig.station.totalsChanged(totals);
    QCOMPARE(rig.window->tileGrid()->tiles().size(), slotCount);
    QTRY_COMPARE(rig.window->tileGrid()->tiles()[0]->countsLabel()->text(), QStringLiteral("Passed 1234   Failed 567"));
    QApplication::processEvents();
    clipped << clippedCaptions(rig.window.get());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

void TestStationWindow::manySlotsCanBeReadFromAfar_data()
{
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<QSize>("screen");
    // The screens less a panel and the window's frame.
    QTest::newRow("32 slots on 1920x1080") << 32 << QSize(1920, 1040);
    QTest::newRow("16 slots on 1366x768") << 16 << QSize(1366, 728);
}

// A gang fixture's tiles on one screen: each slot's name and state word
// wholly shown, the state word's letters at least 24 px high, so that they
// are read from two metres; slots named by their USB socket.
void TestStationWindow::manySlotsCanBeReadFromAfar()
{
    QFETCH(int, slotCount);
    QFETCH(QSize, screen);
    StationRig rig;
    rig.candidates.clear();
    QStringList ports;
    for (int n = 1; n <= slotCount; ++n) {
        const QString socket = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:%1.%2:1.0-port0")
                                   .arg(1 + (n - 1) / 8).arg(1 + (n - 1) % 8);
        rig.candidates.append({socket, QStringLiteral("/dev/ttyUSB%1, FTDI FT232R, serial A%1").arg(n - 1)});
        ports << socket;
    }
    rig.window->resize(screen);
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    rig.startWith(ports);
    TileGrid *grid = rig.window->tileGrid();
    QCOMPARE(grid->tiles().size(), slotCount);
    const SlotState states[] = {SlotState::Waiting, SlotState::Flashing, SlotState::Fail, SlotState::Pass,
                                SlotState::NoAdapter};
    for (int i = 0; i < slotCount; ++i) {
        // Flashing tiles each at a percent of their own, as on a bench.
        SlotView view = viewOf(states[i % 5], QStringLiteral("The controller rejected line 123"), 8 + (i * 37) % 88);
        view.label = StationWindow::slotLabel(ports[i]);
        view.adapter = rig.candidates[i].description;
        emit rig.station.slotChanged(i, view);
    }
    QTRY_COMPARE(grid->tiles().last()->countsLabel()->text(), QStringLiteral("Passed 4   Failed 1"));
    // A flashing tile's progress comes a few times a second, the latest one.
    for (int percent = 46; percent <= 60; ++percent)
        emit rig.station.slotChanged(1, [&] {
            SlotView view = viewOf(SlotState::Flashing, {}, percent);
            view.label = StationWindow::slotLabel(ports[1]);
            view.adapter = rig.candidates[1].description;
            return view;
        }());
    QTRY_COMPARE(grid->tiles()[1]->progressBar()->value(), 60);
    // The header's figures of the tiles' counts, at their widest.
    RunTotals totals;
    totals.jobName = QStringLiteral("gang-2.hex");
    totals.jobSha256 = QStringLiteral("27cbdc209875a1f0");
    totals.passed = 4 * slotCount;
    totals.failed = slotCount;
    totals.firstPassYield = 80.0;
    totals.boardsPerHour = 1536;
    emit rig.station.totalsChanged(totals);
    QTRY_VERIFY(rig.window->header()->totalsLabel()->text().startsWith(QStringLiteral("Passed %1").arg(4 * slotCount)));
    QApplication::processEvents();
    QVERIFY2(rig.window->width() <= screen.width() && rig.window->height() <= screen.height(),
             qPrintable(QStringLiteral("%1x%2").arg(rig.window->width()).arg(rig.window->height())));
    QStringList problems;
    for (SlotTile *tile : grid->tiles()) {
        QVERIFY(tile->isVisibleTo(rig.window.get()));
        QVERIFY2(rig.window->rect().contains(QRect(tile->mapTo(rig.window.get(), QPoint(0, 0)), tile->size())),
                 qPrintable(tile->titleLabel()->text()));
        // The letters themselves, measured where they are drawn.
        const QFontMetrics state(tile->stateLabel()->font());
        const int letters = state.tightBoundingRect(QStringLiteral("PASFILWTNGH")).height();
        if (letters < 24)
            problems << QStringLiteral("\"%1\" only %2 px high").arg(tile->stateLabel()->text()).arg(letters);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY2(clippedCaptions(grid).isEmpty(), qPrintable(clippedCaptions(grid).join(QLatin1Char('\n'))));
    // Run on a virtual screen of that size (station32_shot_under_xvfb.sh),
    // the screen as the operator sees it, for the README's picture.
    if (const QString shot = qEnvironmentVariable("QUOBIN_STATION_SHOT"); !shot.isEmpty()) {
        QVERIFY2(QGuiApplication::primaryScreen()->grabWindow(0).save(shot, "PNG"), qPrintable(shot));
        qInfo("screenshot %s", qPrintable(shot));
    }
}

void TestStationWindow::everyControlHasItsOwnMnemonic()
{
    StationRig rig;
    rig.window->show();
    // The controls always shown, then each page's own: no letter twice.
    const auto mnemonicOf = [](const QString &text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at < 0 || at + 1 >= text.size() ? QChar() : text.at(at + 1).toLower();
    };
    QStringList always{rig.window->startStopButton()->text(), rig.window->soundBox()->text()};
    for (int i = 0; i < rig.window->pages()->count(); ++i)
        always << rig.window->pages()->tabText(i);
    for (int i = 0; i < rig.window->pages()->count(); ++i) {
        QWidget *page = rig.window->pages()->widget(i);
        QStringList captions = always;
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            // The slots' boxes are reached through the list's label, one
            // letter for all.
            const bool slotBox = qobject_cast<SlotChecklist *>(button->parentWidget()->parentWidget()->parentWidget());
            if (!button->text().isEmpty() && !slotBox)  // not the scroll arrows of a view
                captions << button->text();
        }
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->buddy())
                captions << label->text();
        // Every input of the page is reached by a label's mnemonic.
        for (QWidget *input : page->findChildren<QWidget *>()) {
            if (!qobject_cast<QLineEdit *>(input) && !qobject_cast<QComboBox *>(input) && !qobject_cast<SlotChecklist *>(input))
                continue;
            if (qobject_cast<QComboBox *>(input->parentWidget()))
                continue;  // a combo box's own line edit
            bool labelled = false;
            for (QLabel *label : page->findChildren<QLabel *>())
                labelled = labelled || label->buddy() == input;
            QVERIFY2(labelled, qPrintable(input->metaObject()->className()));
        }
        QSet<QChar> seen;
        for (const QString &caption : std::as_const(captions)) {
            const QChar key = mnemonicOf(caption);
            QVERIFY2(!key.isNull(), qPrintable(QStringLiteral("no mnemonic: ") + caption));
            QVERIFY2(!seen.contains(key), qPrintable(QStringLiteral("mnemonic used twice: ") + caption));
            seen.insert(key);
        }
    }
    // The tab order follows the set-up's layout, top to bottom.
    SetupPanel *setup = rig.window->setupPanel();
    QCOMPARE(setup->jobEdit()->nextInFocusChain(), static_cast<QWidget *>(setup->browseButton()));
    // Tab goes from Browse through every slot's box to Refresh.
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    setup->browseButton()->setFocus();
    for (int i = 0; i < setup->slotList()->count(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(setup->slotList()->box(i)));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(setup->refreshButton()));
    QCOMPARE(setup->refreshButton()->nextInFocusChain(), static_cast<QWidget *>(setup->recordsEdit()));
}


// A set-up file that is a folder cannot be written: Start and closing each
// say so in a box that names the file, and the run still starts.
void TestStationWindow::aSetupThatCannotBeSavedIsSaidWithItsPath()
{
    StationRig rig;
    QVERIFY(QDir().mkpath(rig.setupPath));
    rig.startWith({QStringLiteral("Com 1")});
    QVERIFY(rig.window->running());
    QCOMPARE(rig.boxes.boxes.size(), 1);
    QCOMPARE(rig.boxes.boxes[0].kind, QStringLiteral("warning"));
    QCOMPARE(rig.boxes.boxes[0].text, QStringLiteral("The set-up cannot be saved to the file ") + rig.setupPath);
    QCOMPARE(rig.boxes.boxes[0].title, StationWindow::title());
    emit rig.station.ended(QString());
    QTRY_VERIFY(!rig.window->running());

    rig.window->show();
    QVERIFY(rig.window->close());
    QCOMPARE(rig.boxes.boxes.size(), 2);
    QCOMPARE(rig.boxes.boxes[1].text, rig.boxes.boxes[0].text);
    QVERIFY(QFileInfo(rig.setupPath).isDir());
}

// A job named with 150 characters, and a notice that names it, neither
// widen the window beyond the screen: every tile stays on it, and the
// header still says the whole name to a screen reader.
void TestStationWindow::longTextsNeverWidenTheWindowBeyondTheScreen()
{
    StationRig rig;
    for (int n = 4; n <= 8; ++n)
        rig.candidates.append({QStringLiteral("Com %1").arg(n), QStringLiteral("/dev/ttyS%1 (default)").arg(n - 1)});
    const QString longName = QStringLiteral("firmware-") + QString(137, QLatin1Char('x')) + QStringLiteral(".hex");
    QCOMPARE(longName.size(), 150);
    rig.jobPath = rig.files.write(longName, sim::HexRecord::sampleImage(20));
    const QRect screen = rig.window->screen()->availableGeometry();
    rig.window->resize(QSize(1100, 760).boundedTo(screen.size()));
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    // A screen narrower than the window's least width with short texts
    // (400 px at a scale of two) shows the window at that width.
    const int widest = qMax(screen.width(), rig.window->minimumSizeHint().width());

    // The set-up shows the name and its problems first.
    rig.window->setupPanel()->jobEdit()->setText(rig.jobPath);
    emit rig.window->setupPanel()->jobEdit()->editingFinished();
    QCoreApplication::processEvents();
    QVERIFY2(rig.window->width() <= widest,
             qPrintable(QStringLiteral("%1 on %2").arg(rig.window->width()).arg(widest)));

    QStringList eight;
    for (int n = 1; n <= 8; ++n)
        eight << QStringLiteral("Com %1").arg(n);
    rig.startWith(eight);
    QVERIFY(rig.window->running());
    emit rig.station.notice(QStringLiteral("The job file ") + rig.jobPath
                            + QStringLiteral(" has changed on disk since the run started; the boards get the image read at start."));
    QTRY_VERIFY(rig.window->header()->noticeLabel()->isVisible());
    QCoreApplication::processEvents();

    QVERIFY2(rig.window->width() <= widest,
             qPrintable(QStringLiteral("%1 on %2").arg(rig.window->width()).arg(widest)));
    QVERIFY(rig.window->header()->jobLabel()->text().startsWith(longName));
    QVERIFY(rig.window->header()->jobLabel()->toolTip().startsWith(longName));
    const QRect inWindow = rig.window->rect();
    for (SlotTile *tile : rig.window->tileGrid()->tiles()) {
        const QRect shown(tile->mapTo(rig.window.get(), QPoint(0, 0)), tile->size());
        QVERIFY2(inWindow.contains(shown), qPrintable(tile->slot().label));
    }
    // The notice is read whole, in lines.
    QLabel *notice = rig.window->header()->noticeLabel();
    QVERIFY(notice->height() >= notice->heightForWidth(notice->width()));
    QVERIFY(notice->heightForWidth(notice->width()) > notice->fontMetrics().height());
}

// A SQLite history longer than a page: the page shows the newest, turns to
// older ones, offers the slot and the result that only old records have,
// filters in the store and exports every record the filters select.
void TestStationWindow::recordsOfALongHistoryInPages()
{
    StationRig rig;
    rig.realStore = rig.files.filePath(QStringLiteral("history.sqlite"));
    const int count = 1250;
    fillRecords(rig.realStore, count, [](int i) {
        records::BoardRecord r = record(i < 10 ? QStringLiteral("Com 9") : QStringLiteral("Com %1").arg(1 + i % 4),
                                        i < 5 ? QStringLiteral("no-controller")
                                              : (i % 3 == 0 ? QStringLiteral("transfer-error") : QStringLiteral("success")),
                                        0);
        r.started = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(i * 60);
        r.ended = r.started.addMSecs(20'250);
        return r;
    });
    rig.window->show();
    RecordsPage *page = rig.window->recordsPage();
    rig.window->pages()->setCurrentWidget(page);
    QTRY_COMPARE(page->total(), count);
    QCOMPARE(page->table()->rowCount(), RecordsPage::kPageSize);
    QVERIFY2(page->stateLabel()->text().startsWith(QStringLiteral("Records 1-200 of 1250")), qPrintable(page->stateLabel()->text()));
    // The newest first, its end time whole.
    const QString newestEnd = QStringLiteral("2026-12-02T04:49:20.250Z");
    QCOMPARE(page->table()->item(0, 0)->text(), newestEnd);
    QVERIFY(page->table()->columnWidth(0) >= page->table()->fontMetrics().horizontalAdvance(newestEnd));

    // Every slot and result the store holds is offered.
    QVERIFY(page->slotFilter()->findText(QStringLiteral("Com 9")) > 0);
    QVERIFY(page->resultFilter()->findText(QStringLiteral("no-controller")) > 0);

    QVERIFY(!page->newerButton()->isEnabled());
    QTRY_VERIFY(page->olderButton()->isEnabled());
    page->olderButton()->click();
    QTRY_VERIFY(page->stateLabel()->text().startsWith(QStringLiteral("Records 201-400 of 1250")));
    QCOMPARE(page->shown().first().started, QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs((count - 201) * 60));
    QTRY_VERIFY(page->newerButton()->isEnabled());

    page->slotFilter()->setCurrentText(QStringLiteral("Com 9"));
    QTRY_COMPARE(page->total(), 10);
    QCOMPARE(page->table()->rowCount(), 10);
    page->resultFilter()->setCurrentText(QStringLiteral("no-controller"));
    QTRY_COMPARE(page->total(), 5);

    // The export holds every failure, not one page of them.
    page->slotFilter()->setCurrentText(QStringLiteral("All slots"));
    page->resultFilter()->setCurrentText(QStringLiteral("Failed"));
    QTRY_VERIFY(!page->reading() && page->exportButton()->isEnabled());
    const int failures = page->total();
    QVERIFY(failures > RecordsPage::kPageSize);
    rig.saveDialog.answer = rig.files.filePath(QStringLiteral("failures.csv"));
    {
        QSignalSpy exported(page, &RecordsPage::exportFinished);
        page->exportButton()->click();
        QVERIFY(exported.wait(10000));
    }
    QFile csv(rig.saveDialog.answer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size() - 1, failures);
    QVERIFY(!lines.contains(QByteArray("Com 1,success")));
    QCOMPARE(lines.first(), QByteArray("Com 9,no-controller"));  // oldest first
}

// A supervisor approves through the set-up's dialog, into the records
// database; what cannot be approved is said with its reason. The operator
// picks the job: only the slots are chosen then, the header names the job,
// its version, approver and SHA-256, and the pick is kept for the next
// session. A withdrawal takes it off the list.
void TestStationWindow::supervisorApprovesAndOperatorPicksAJob()
{
    StationRig rig;
    rig.window->show();
    SetupPanel *setup = rig.window->setupPanel();
    QVERIFY(setup->approveButton()->isVisible());
    QCOMPARE(setup->approvedJobList()->count(), 1);  // the job file only

    JobApprovalRequest request;
    request.name = QStringLiteral("pump");
    request.imagePath = rig.jobPath;
    request.onError = QStringLiteral("continue");
    request.boardIdRule = QStringLiteral("x*");
    rig.approvals.answer = request;
    setup->approveButton()->click();
    QCOMPARE(rig.boxes.boxes.size(), 1);
    QCOMPARE(rig.boxes.boxes[0].kind, QStringLiteral("warning"));
    QVERIFY2(rig.boxes.boxes[0].text.startsWith(QStringLiteral("The job cannot be approved: The board ID rule 'x*' matches"
                                                               " an empty ID")),
             qPrintable(rig.boxes.boxes[0].text));
    // The database's refusal, in its own words (that name the right missing).
    rig.approvals.answer->boardIdRule = QStringLiteral("^QB[0-9]{8}$");
    rig.jobsRefusal = QStringLiteral("the records server refuses: permission denied for table jobs (INSERT is missing)");
    setup->approveButton()->click();
    QCOMPARE(rig.boxes.boxes.size(), 2);
    QCOMPARE(rig.boxes.boxes[1].text, QStringLiteral("The job pump cannot be approved: ") + rig.jobsRefusal);
    rig.jobsRefusal.clear();
    setup->recordsEdit()->setText(QStringLiteral("/srv/line.sqlite"));
    setup->approveButton()->click();
    QCOMPARE(rig.boxes.boxes.size(), 3);
    QVERIFY2(rig.boxes.boxes[2].text.startsWith(QStringLiteral("Approved job pump version 1 (SHA-256 ")),
             qPrintable(rig.boxes.boxes[2].text));
    QCOMPARE(rig.jobTargetsOpened.last(), QStringLiteral("/srv/line.sqlite"));

    const std::optional<records::ApprovedJob> stored = records::JobStore::onFile(rig.jobsFile)->currentOf(QStringLiteral("pump"), true);
    QVERIFY(stored);
    QCOMPARE(stored->image, sim::HexRecord::sampleImage(20));
    QCOMPARE(stored->onError, QStringLiteral("continue"));
    QCOMPARE(stored->boardIdRule, QStringLiteral("^QB[0-9]{8}$"));
    QCOMPARE(setup->approvedJobList()->count(), 2);
    QCOMPARE(setup->approvedJobList()->itemText(1), SetupPanel::approvedJobText(*stored));
    QVERIFY(setup->approvedJobList()->itemText(1).startsWith(QStringLiteral("pump  version 1  approved by ")));

    // Picked: the job brings its file and serial numbers; the slots are the
    // operator's.
    setup->approvedJobList()->setCurrentIndex(1);
    for (QWidget *control : {static_cast<QWidget *>(setup->jobEdit()), static_cast<QWidget *>(setup->browseButton()),
                             static_cast<QWidget *>(setup->serialEdit())})
        QVERIFY2(!control->isEnabled(), qPrintable(control->metaObject()->className()));
    QVERIFY(setup->slotList()->isEnabled());
    QVERIFY(setup->jobInfo()->text().startsWith(QStringLiteral("Job pump version 1, approved by %1").arg(stored->approvedBy)));
    QVERIFY(setup->jobInfo()->text().contains(QStringLiteral("board ID ^QB[0-9]{8}$, re-flash refused")));
    const QString heading = QStringLiteral("Job pump version 1  approved by %1  %2").arg(stored->approvedBy, stored->sha256.left(12));
    QCOMPARE(rig.window->header()->jobLabel()->text(), heading);

    rig.startWith({QStringLiteral("Com 2")});
    QCOMPARE(rig.boxes.boxes.size(), 3);
    QCOMPARE(rig.station.started.size(), 1);
    QCOMPARE(rig.station.started[0].jobName, QStringLiteral("pump"));
    QCOMPARE(rig.station.started[0].ports, QStringList{QStringLiteral("Com 2")});
    QCOMPARE(rig.window->header()->jobLabel()->text(), heading);
    QVERIFY(!setup->approvedJobList()->isEnabled());
    QVERIFY(!setup->approveButton()->isEnabled());
    emit rig.station.ended(QString());
    QTRY_VERIFY(!rig.window->running());
    QCOMPARE(loadStationSetup(rig.setupPath).jobName, QStringLiteral("pump"));
    QVERIFY(!setup->jobEdit()->isEnabled());

    // The next session starts with the job picked, read again.
    {
        StationRig reopened;
        QFile::remove(reopened.setupPath);
        QVERIFY(QFile::copy(rig.setupPath, reopened.setupPath));
        reopened.jobsFile = rig.jobsFile;
        reopened.window.reset();
        reopened.window = std::make_unique<StationWindow>(
            StationWindowServices{reopened.station, reopened.boxes, reopened.fileDialog, reopened.saveDialog,
                                  reopened.sounds, [&] { return reopened.candidates; }, nullptr, nullptr, {},
                                  [&](const QString &) { return records::JobStore::onFile(rig.jobsFile); }},
            reopened.setupPath);
        QCOMPARE(reopened.window->setupPanel()->setup().jobName, QStringLiteral("pump"));
        QCOMPARE(reopened.window->setupPanel()->approvedJobList()->currentText(), SetupPanel::approvedJobText(*stored));
        QCOMPARE(reopened.window->header()->jobLabel()->text(), heading);
        // Without a dialog there is no approving here.
        QVERIFY(reopened.window->setupPanel()->approveButton()->isHidden());
    }

    // Withdrawn: off the list, and the job file is the set-up's again.
    rig.boxes.answers = {true};
    setup->withdrawButton()->click();
    QCOMPARE(rig.boxes.boxes.size(), 5);
    QCOMPARE(rig.boxes.boxes[3].kind, QStringLiteral("yesNo"));
    QVERIFY2(rig.boxes.boxes[4].text.startsWith(QStringLiteral("Withdrew job pump version 1, by ")),
             qPrintable(rig.boxes.boxes[4].text));
    QVERIFY(records::JobStore::onFile(rig.jobsFile)->currentOf(QStringLiteral("pump"), false)->isWithdrawn());
    QCOMPARE(setup->approvedJobList()->count(), 1);
    QCOMPARE(setup->setup().jobName, QString());
    QVERIFY(setup->jobEdit()->isEnabled());
    QVERIFY(rig.window->header()->jobLabel()->text().startsWith(QStringLiteral("main.hex  ")));
}

// A scanner types the label and Enter wherever the focus is in the run
// view; the label goes to the lowest slot that waits for an ID, whose tile
// is marked. The waiting tiles say so in the state's large type and a
// colour of their own; a refused scan's reason stays on the tile. Keys
// typed on another page are not taken.
void TestStationWindow::scansGoToTheLowestWaitingSlot()
{
    StationRig rig;
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    rig.startWith({QStringLiteral("Com 1"), QStringLiteral("Com 2"), QStringLiteral("Com 3")});
    const QList<SlotTile *> &tiles = rig.window->tileGrid()->tiles();
    const auto waiting = [](const QString &label, const QString &refusal = {}) {
        SlotView view;
        view.label = label;
        view.state = SlotState::ScanWanted;
        view.scanRefusal = refusal;
        return view;
    };
    emitFromThread(rig.station, 2, waiting(QStringLiteral("Com 3")));
    emitFromThread(rig.station, 1, waiting(QStringLiteral("Com 2")));
    QTRY_COMPARE(tiles[1]->slot().state, SlotState::ScanWanted);
    for (SlotTile *tile : {tiles[1], tiles[2]}) {
        QCOMPARE(tile->stateLabel()->text(), QStringLiteral("\u2261 SCAN BOARD ID"));
        QCOMPARE(tile->stateLabel()->font().pointSize(), SlotTile::kStatePointSize);
        QCOMPARE(tile->palette().color(QPalette::Window), stateColours(SlotState::ScanWanted).background);
    }
    QVERIFY(tiles[1]->scanMarkLabel()->isVisible());
    QVERIFY(!tiles[2]->scanMarkLabel()->isVisible());
    QCOMPARE(tiles[1]->scanMarkLabel()->text(), QStringLiteral("\u25B6 NEXT SCAN"));
    QCOMPARE(accessible(tiles[1], QAccessible::Description), QStringLiteral("SCAN BOARD ID; the next scan goes here"));
    QCOMPARE(accessible(tiles[2], QAccessible::Description), QStringLiteral("SCAN BOARD ID"));
    // No other state looks like it.
    for (SlotState other : {SlotState::Stopped, SlotState::NoAdapter, SlotState::Waiting, SlotState::Noisy,
                            SlotState::Flashing, SlotState::Pass, SlotState::Fail, SlotState::Cancelled, SlotState::Unsaved})
        QVERIFY(stateColours(other).background != stateColours(SlotState::ScanWanted).background);

    // Typed as a scanner types, with the focus on the Stop button: neither
    // Enter nor a letter reaches it.
    rig.window->startStopButton()->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("QB00000001"), Qt::NoModifier, 5);
    QCOMPARE(rig.window->scanKeys()->typed(), QStringLiteral("QB00000001"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(rig.station.boardIds, (QList<QPair<int, QString>>{{1, QStringLiteral("QB00000001")}}));
    QVERIFY(rig.window->running());
    QCOMPARE(rig.station.stopRequests, 0);

    // Refused: the reason on the tile, which still waits and is still served.
    emitFromThread(rig.station, 1, waiting(QStringLiteral("Com 2"),
                                           QStringLiteral("QB00000001: it passed already (station bench-1, slot Com 1)")));
    QTRY_VERIFY(tiles[1]->reasonLabel()->isVisible());
    QCOMPARE(tiles[1]->reasonLabel()->text(),
             QStringLiteral("Refused: QB00000001: it passed already (station bench-1, slot Com 1)"));
    QVERIFY(tiles[1]->reasonLabel()->font().pointSize() >= 13);
    QVERIFY(tiles[1]->scanMarkLabel()->isVisible());
    QVERIFY(accessible(tiles[1], QAccessible::Description).startsWith(QStringLiteral("SCAN BOARD ID: refused QB00000001: ")));

    // Com 2 gets its board: the next scan is Com 3's, typed on a tile.
    emitFromThread(rig.station, 1, viewOf(SlotState::Flashing, {}, 10));
    QTRY_VERIFY(tiles[2]->scanMarkLabel()->isVisible());
    QVERIFY(!tiles[1]->scanMarkLabel()->isVisible());
    QTest::keyClicks(tiles[0], QStringLiteral("QB00000002"));
    QTest::keyClick(tiles[0], Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(rig.station.boardIds.size(), 2);
    QCOMPARE(rig.station.boardIds[1], (QPair<int, QString>{2, QStringLiteral("QB00000002")}));

    // On the Records page the keys are the page's own.
    rig.window->pages()->setCurrentWidget(rig.window->recordsPage());
    QTest::keyClicks(rig.window->recordsPage(), QStringLiteral("QB3"));
    QTest::keyClick(rig.window->recordsPage(), Qt::Key_Return);
    QCOMPARE(rig.station.boardIds.size(), 2);
    QCOMPARE(rig.window->scanKeys()->typed(), QString());
}

QTEST_MAIN(TestStationWindow)
#include "tst_station_window.moc"
