/*
 * Builds the main form from a table of places: each control is created in table order so its
 * container exists first, then recorded in a Widgets map that QtControls takes over through
 * attach. layOut converts those twip places to pixels at the current zoom and refits fonts and
 * captions, and it can run again at any time. Every click, menu command and the first showing runs
 * through whileRunning, which allows one command at a time, notifies followers and repaints
 * afterwards. A close request made while a command is busy is deferred until that command returns.
 */
#include "mainwindow.h"

#include "fittedtext.h"
#include "kovira_version.h"
#include "qtsurface.h"
#include "ui/form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>

#include <cctype>
#include <iterator>
#include <vector>

namespace kovira {

// Compares the last characters of path, lowercased, with each tail; the tails are lowercase, so
// "DATA.FIT" and "run.Spin" both match. A path shorter than a tail is skipped for that tail and
// does not fail the whole check.
bool isModelFileName(const std::string& path)
{
  for (const std::string tail : { ".fit", ".spin" }) {
    if (path.size() < tail.size())
      continue;
    bool same = true;
    for (std::size_t i = 0; i < tail.size() && same; ++i) {
      const char c = path[path.size() - tail.size() + i];
      // The cast to unsigned char keeps std::tolower defined for bytes above 127.
      same = std::tolower(static_cast<unsigned char>(c)) == tail[i];
    }
    if (same)
      return true;
  }
  return false;
}

namespace {

// Ctl::Count is past every real control, so it can mark "no container" without colliding with one;
// build tests for it before indexing byCtl.
constexpr Ctl TopLevel = Ctl::Count; // placed directly on the window

// One control's design rectangle and its optional tooltip; tip is null when the control has none.
struct Place
{
  Ctl c;
  Ctl parent;
  int left, top, width, height; // twips within the parent
  const char* tip;
};

// Shared by Option8 and its caption Label23, so both show the same tooltip.
const char* const Option8Tip = "Refine on combined figure of merit; R(X), "
                               "R(1/X) and R(XT). Currently deactivated.";

// Containers come before what they hold. Places are the window design's,
// in twips relative to the container.
const Place placesBeforeJ[] = {
  // The plot and the controls below it.
  { Ctl::Graph, TopLevel, 120, 240, 7575, 5535, nullptr },
  { Ctl::Option1, TopLevel, 240, 5880, 1455, 375, "Select X vs T plot" },
  { Ctl::Option2, TopLevel, 1200, 5880, 1095, 375, "Select 1/X vs T plot" },
  { Ctl::Option3, TopLevel, 2280, 5880, 975, 375, "Select XT vs T plot" },
  { Ctl::Label7, TopLevel, 3360, 5880, 615, 375, nullptr },
  { Ctl::Tmin,
    TopLevel,
    4080,
    5880,
    975,
    285,
    "Minimum temperature for x-axis" },
  { Ctl::Label8, TopLevel, 5160, 5880, 735, 255, nullptr },
  { Ctl::Tmax,
    TopLevel,
    6000,
    5880,
    855,
    285,
    "Maximum temperature for x-axis" },
  { Ctl::Label10, TopLevel, 3360, 6240, 615, 255, nullptr },
  { Ctl::ymin, TopLevel, 4080, 6240, 975, 285, "Minimum value for y-axis" },
  { Ctl::Label9, TopLevel, 5160, 6240, 615, 255, nullptr },
  { Ctl::ymax, TopLevel, 6000, 6240, 855, 285, "Maximum value for y-axis" },
  { Ctl::Command7,
    TopLevel,
    120,
    6360,
    975,
    255,
    "Refresh plot of X vs T using current y-value scale" },
  { Ctl::Command8,
    TopLevel,
    1200,
    6360,
    855,
    255,
    "Refresh plot of 1/X vs T using current y-value scale" },
  { Ctl::Command6,
    TopLevel,
    2160,
    6360,
    975,
    255,
    "Refresh plot of XT vs T using current y-value scale" },
  { Ctl::Frame1, TopLevel, 120, 6720, 7575, 855, nullptr },
  { Ctl::remark, Ctl::Frame1, 120, 240, 7335, 495, nullptr },
  // The side column.
  { Ctl::Frame3, TopLevel, 7920, 240, 2895, 855, nullptr },
  { Ctl::Command1,
    Ctl::Frame3,
    240,
    240,
    1095,
    375,
    "Open a data file for modelling" },
  { Ctl::Frame4, TopLevel, 7920, 1200, 2895, 2055, nullptr },
  { Ctl::Label6, Ctl::Frame4, 120, 360, 1695, 255, nullptr },
  { Ctl::comments, Ctl::Frame4, 120, 600, 2655, 1335, nullptr },
  { Ctl::Frame2, TopLevel, 7920, 3360, 2895, 1935, nullptr },
  { Ctl::Command3,
    Ctl::Frame2,
    120,
    360,
    1215,
    375,
    "Load a curve-fitting function" },
  { Ctl::Command4,
    Ctl::Frame2,
    120,
    840,
    1215,
    375,
    "Save a copy of your data along with the current curve fit and "
    "parameters." },
  { Ctl::Command5, Ctl::Frame2, 1560, 360, 1215, 375, "End this program" },
  { Ctl::Command2,
    Ctl::Frame2,
    1560,
    840,
    1215,
    375,
    "Save an image of the graph" },
  // The fitting panel.
  { Ctl::Fit_window, TopLevel, 10920, 240, 3255, 9015, nullptr },
  { Ctl::Command10,
    Ctl::Fit_window,
    360,
    240,
    2535,
    375,
    "Load a fitting function to curve fit your data" },
  { Ctl::Command11,
    Ctl::Fit_window,
    360,
    720,
    855,
    375,
    "Show the curve-fit using current parameters" },
  { Ctl::interrupt, Ctl::Fit_window, 1680, 720, 1215, 375, nullptr },
  { Ctl::fitspin, Ctl::Fit_window, 120, 1440, 3015, 255, nullptr },
  { Ctl::Picture1, Ctl::Fit_window, 120, 1800, 3015, 1215, nullptr },
  { Ctl::Frame6, Ctl::Fit_window, 120, 3120, 3015, 855, nullptr },
  { Ctl::hamiltonian, Ctl::Frame6, 120, 240, 2775, 495, nullptr },
  { Ctl::Frame7, Ctl::Fit_window, 120, 3960, 3015, 3615, nullptr },
  { Ctl::Frame8, Ctl::Fit_window, 120, 7560, 3015, 1335, nullptr },
  // Parameters: tick box 120, name 480 (J rows 360), value 960, unit 1560,
  // esd 1920.
  { Ctl::ESD, Ctl::Frame7, 2040, 120, 735, 255, nullptr },
  { Ctl::gcheck, Ctl::Frame7, 120, 360, 255, 285, nullptr },
  { Ctl::Label11,
    Ctl::Frame7,
    480,
    360,
    465,
    285,
    "The g-factor. Use a value determined from EPR if possible" },
  { Ctl::g_value, Ctl::Frame7, 960, 360, 855, 285, nullptr },
  { Ctl::sigmag, Ctl::Frame7, 1920, 360, 855, 285, nullptr },
  { Ctl::thetacheck, Ctl::Frame7, 120, 720, 255, 285, nullptr },
  { Ctl::Label12,
    Ctl::Frame7,
    480,
    720,
    465,
    285,
    "A mean field intermolecular exchange term" },
  { Ctl::theta, Ctl::Frame7, 960, 720, 855, 285, nullptr },
  { Ctl::Check3, Ctl::Frame7, 120, 1080, 255, 285, nullptr },
  { Ctl::Label13,
    Ctl::Frame7,
    480,
    1080,
    465,
    285,
    "Temperature independent paramagnetism; usually considered "
    "fudge-factor but might indicate incorrect diamagnetic correction." },
  { Ctl::TIP, Ctl::Frame7, 960, 1080, 855, 285, nullptr },
  { Ctl::alphacheck, Ctl::Frame7, 120, 1440, 255, 285, nullptr },
  { Ctl::Label26,
    Ctl::Frame7,
    480,
    1440,
    465,
    285,
    "Fraction of monomeric impurity. Values above 0.05 suggest suspect "
    "data or model." },
  { Ctl::alpha, Ctl::Frame7, 960, 1440, 855, 285, nullptr },
  { Ctl::Line1, Ctl::Frame7, 120, 1920, 2760, 30, nullptr },
};

// The J rows follow the rule, one every 360 twips.
std::vector<Place> jRowPlaces()
{
  std::vector<Place> out;
  // Starts just below Line1, which sits at 1920; row k is at 2040 + 360k, so the third row is at
  // 2760. Each row puts its label at 360 rather than 480 and has no separate ESD header.
  int top = 2040;
  for (const JRow& row : JRows) {
    out.push_back({ row.tick, Ctl::Frame7, 120, top, 255, 285, nullptr });
    out.push_back({ row.label, Ctl::Frame7, 360, top, 585, 285, nullptr });
    out.push_back({ row.value, Ctl::Frame7, 960, top, 615, 285, nullptr });
    out.push_back({ row.unit, Ctl::Frame7, 1560, top, 255, 285, nullptr });
    out.push_back({ row.esd, Ctl::Frame7, 1920, top, 735, 285, nullptr });
    top += 360;
  }
  return out;
}

const Place placesAfterJ[] = {
  // Refine: option 120, label 360, field 840 | option 1440, label 1680,
  // field 2280.
  { Ctl::Option5,
    Ctl::Frame8,
    120,
    240,
    255,
    255,
    "Refine on X vs T. Generally weights low temperature data" },
  { Ctl::Label20, Ctl::Frame8, 360, 240, 480, 285, nullptr },
  { Ctl::RX, Ctl::Frame8, 840, 240, 615, 285, nullptr },
  { Ctl::Option7,
    Ctl::Frame8,
    1440,
    240,
    255,
    255,
    "Refine on XT vs T. Generally provides even weighting over entire "
    "temperature range." },
  { Ctl::Label22, Ctl::Frame8, 1680, 240, 600, 285, nullptr },
  { Ctl::RXT, Ctl::Frame8, 2280, 240, 615, 285, nullptr },
  { Ctl::Option6,
    Ctl::Frame8,
    120,
    600,
    255,
    255,
    "Refine on 1/X vs T. Generally weights high temperature data" },
  { Ctl::Label21, Ctl::Frame8, 360, 600, 480, 285, nullptr },
  { Ctl::R1X, Ctl::Frame8, 840, 600, 615, 285, nullptr },
  { Ctl::Option8, Ctl::Frame8, 1440, 600, 255, 255, Option8Tip },
  { Ctl::Label23, Ctl::Frame8, 1680, 600, 600, 285, Option8Tip },
  { Ctl::combi, Ctl::Frame8, 2280, 600, 615, 285, nullptr },
  { Ctl::Command9,
    Ctl::Frame8,
    120,
    960,
    1455,
    255,
    "Request automated minimisation of selected parameters (use tick "
    "box). " },
  { Ctl::Command12,
    Ctl::Frame8,
    1680,
    960,
    1215,
    255,
    "Close the curve-fitting window. Note any fitting information will be "
    "lost." },
};

// Every placed control, containers first.
std::vector<Place> allPlaces()
{
  // Built fresh on each call; the order before J, J rows, after J keeps Frame7 and Frame8 ahead of
  // their contents.
  std::vector<Place> places(std::begin(placesBeforeJ), std::end(placesBeforeJ));
  for (const Place& p : jRowPlaces())
    places.push_back(p);
  places.insert(places.end(), std::begin(placesAfterJ), std::end(placesAfterJ));
  return places;
}

// The form's own font size in pixels at 100 %: 8 point at 96 dots per inch.
constexpr int FontPixels = 11;

// A few controls get a widget chosen by identity; the rest are chosen by their kind, and a kind
// with no widget class falls through to a plain QWidget. The returned widget is owned by parent.
QWidget* makeWidget(Ctl c, QWidget* parent)
{
  const QString text = QString::fromUtf8(info(c).text);
  switch (c) {
    case Ctl::comments:
      return new QPlainTextEdit(parent);
    case Ctl::Picture1: {
      auto* l = new QLabel(parent);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      l->setAutoFillBackground(true);
      QPalette pal = l->palette();
      pal.setColor(QPalette::Window, Qt::white);
      l->setPalette(pal);
      return l;
    }
    case Ctl::Line1: {
      auto* f = new QFrame(parent);
      f->setFrameShape(QFrame::HLine);
      f->setFrameShadow(QFrame::Sunken);
      return f;
    }
    default:
      break;
  }
  switch (info(c).kind) {
    case CtlKind::Field: {
      auto* e = new FieldEdit(text, parent);
      // Shows the start of the text, not its end, when a field is too narrow for its content.
      e->setCursorPosition(0);
      return e;
    }
    case CtlKind::Label: {
      auto* l = new CaptionLabel(text, parent);
      l->setTextFormat(Qt::PlainText);
      return l;
    }
    case CtlKind::Button:
      return new QPushButton(text, parent);
    case CtlKind::Option:
      return new QRadioButton(text, parent);
    case CtlKind::Check:
      // Tick boxes carry no text: each caption is a separate label control beside the box.
      return new QCheckBox(parent);
    case CtlKind::Frame:
      return new QGroupBox(text, parent);
    case CtlKind::Other:
      break;
  }
  return new QWidget(parent);
}

// Looks that the place table does not carry.
void dress(Ctl c, QWidget* w)
{
  // Only labels need extra looks; any other widget is left as made.
  auto* l = qobject_cast<QLabel*>(w);
  if (!l)
    return;
  // Unit labels of the J rows sit flush right against the value column.
  for (const JRow& row : JRows)
    if (c == row.unit)
      l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  switch (c) {
    case Ctl::remark:
    case Ctl::hamiltonian:
      l->setWordWrap(true);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      break;
    case Ctl::fitspin: {
      l->setFrameShape(QFrame::Box);
      l->setAutoFillBackground(true);
      QPalette pal = l->palette();
      pal.setColor(QPalette::Window, Qt::white);
      l->setPalette(pal);
      break;
    }
    case Ctl::ESD:
      l->setAlignment(Qt::AlignCenter);
      break;
    default:
      break;
  }
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
  : QWidget(parent)
  , m_rs(std::make_unique<RunState>())
{
  // build must come before startup, because startup receives m_controls, and m_controls only knows
  // the widgets after attach at the end of build.
  build();
  startup(*m_rs, m_controls);
}

MainWindow::~MainWindow() = default;

void MainWindow::build()
{
  setObjectName("Form1");
  setWindowTitle(QString("KOVIRA v") + TitleVersion);
  QtControls::Widgets w;
  // The graph is created first so that its own labels are in byCtl before the place loop, and so
  // the Graph place reuses this widget instead of making a new one.
  m_graph = new GraphWidget(this);
  w.graph = m_graph;
  w.byCtl[index(Ctl::Graph)] = m_graph;
  for (std::size_t i = 0; i < CtlCount; ++i)
    if (QLabel* l = m_graph->label(ctlAt(i)))
      w.byCtl[i] = l;

  // Parents are looked up in byCtl as the loop goes, so a container must appear in allPlaces
  // before anything placed in it, or the lookup finds no parent yet.
  for (const Place& p : allPlaces()) {
    QWidget* parent = p.parent == TopLevel ? this : w.byCtl[index(p.parent)];
    QWidget* widget = p.c == Ctl::Graph ? m_graph : makeWidget(p.c, parent);
    widget->setObjectName(name(p.c));
    if (p.tip)
      widget->setToolTip(QString::fromUtf8(p.tip));
    dress(p.c, widget);
    w.byCtl[index(p.c)] = widget;
  }
  // Shown explicitly, so that each control's own flag reads "shown" before
  // the window first appears.
  for (QWidget* widget : w.byCtl)
    if (widget)
      widget->show();
  // Every control must end up with a widget, whether from the place table or from the graph's
  // labels; otherwise the program stops here rather than failing later on a null widget.
  for (std::size_t i = 0; i < CtlCount; ++i)
    if (!w.byCtl[i])
      qFatal("control %s has no widget", name(ctlAt(i)));

  // Each group makes its option buttons exclusive: the three plot views in one, the four
  // refinement targets in the other.
  w.viewGroup = new QButtonGroup(this);
  for (Ctl c : { Ctl::Option1, Ctl::Option2, Ctl::Option3 })
    w.viewGroup->addButton(qobject_cast<QRadioButton*>(w.byCtl[index(c)]));
  w.refineGroup = new QButtonGroup(this);
  for (Ctl c : { Ctl::Option5, Ctl::Option6, Ctl::Option7, Ctl::Option8 })
    w.refineGroup->addButton(qobject_cast<QRadioButton*>(w.byCtl[index(c)]));
  // Option8 stays selectable only from code; a user cannot choose it.
  w.byCtl[index(Ctl::Option8)]->setEnabled(false);

  // Progress of a long command, in the free row of the fitting panel.
  w.progress = new QProgressBar(w.byCtl[index(Ctl::Fit_window)]);
  w.progress->setObjectName("progress");
  // One step per halving, so the bar reads full when the refinement stops.
  w.progress->setRange(0, 5); // the refinement ends at the fifth halving
  w.progress->setTextVisible(true);
  w.progress->hide();
  // How the last refinement ended, in the same row once the bar is gone.
  w.note = new QLabel(w.byCtl[index(Ctl::Fit_window)]);
  w.note->setObjectName("runNote");
  w.note->setWordWrap(true);
  w.note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  w.note->hide();
  w.dialogParent = this;

  // clicked, not toggled: selecting an option from the logic runs nothing,
  // and a click on the selected option runs its command again.
  for (std::size_t i = 0; i < CtlCount; ++i) {
    const Ctl c = ctlAt(i);
    auto* b = qobject_cast<QAbstractButton*>(w.byCtl[i]);
    // Tick boxes get no command: their state is only read when a command runs.
    if (!b || qobject_cast<QCheckBox*>(b))
      continue;
    // The interrupt button does not go through clickControl, since whileRunning refuses while a
    // command is busy; it only signals the running command.
    if (c == Ctl::interrupt)
      connect(b, &QAbstractButton::clicked, this, [this] {
        if (m_controls.busy())
          m_controls.pressInterrupt();
      });
    else
      connect(
        b, &QAbstractButton::clicked, this, [this, c] { clickControl(c); });
  }
  m_graph->setOnClick([this] { clickControl(Ctl::Graph); });
  // Escape does the same as the interrupt button, and does nothing when no command is running.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, [this] {
    if (m_controls.busy())
      m_controls.pressInterrupt();
  });

  // After attach, m_controls.widget is what layOut uses to find each control, so layOut must come
  // after it.
  m_controls.attach(w);
  layOut();
  m_controls.setOnRefresh([this] { notifyFollowers(); });
  // The quit command closes the top-level window before ending the event loop.
  m_controls.setOnQuit([this] {
    closeTopLevel();
    QCoreApplication::quit();
  });
}

void MainWindow::setZoom(int percent)
{
  // Zoom is limited to 50 to 400 percent; out-of-range or unchanged values are ignored without a
  // relayout.
  if (percent == m_zoom || percent < 50 || percent > 400)
    return;
  m_zoom = percent;
  layOut();
}

void MainWindow::layOut()
{
  // Every place, font and margin scales by the same factor; at 100 % a
  // place is its twips at 15 to a pixel.
  const int z = m_zoom;
  // Integer twips to pixels, rounded down: 120 twips is 8 px at 100 % and 12 px at 150 %.
  auto px = [z](int t) { return t * z / 1500; };
  // Rounded to the nearest pixel: the 11 px form font becomes 17 px at 150 % ((1650 + 50) / 100).
  auto fontPx = [z](int pixels) { return (pixels * z + 50) / 100; };
  // The window's fixed size is itself a twip rectangle: 951 by 631 px at 100 %.
  setFixedSize(px(14265), px(9465));
  QFont f = font();
  f.setPixelSize(fontPx(FontPixels));
  setFont(f);
  // Frames with their caption on the border line.
  QString sheet = QString("QGroupBox { border: 1px solid #a0a0a0;"
                          " margin-top: %1px; }"
                          "QGroupBox::title { subcontrol-origin: margin;"
                          " left: %2px; padding: 0 2px; }")
                    .arg(fontPx(6))
                    .arg(fontPx(6));
  // Tick boxes and option buttons grow with the rest; at 100 % they keep
  // the style's own look.
  if (z != 100) {
    // The application's style: the form's own answers with this sheet.
    QStyle* base = QApplication::style();
    // The style's own indicator sizes, scaled like the fonts, so tick boxes keep their proportions
    // at other zooms.
    const int indicator = base->pixelMetric(QStyle::PM_IndicatorWidth);
    const int radio = base->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth);
    sheet += QString("QCheckBox::indicator { width: %1px; height: %1px; }"
                     "QRadioButton::indicator { width: %2px; height: %2px; }")
               .arg(fontPx(indicator))
               .arg(fontPx(radio));
  }
  // Setting the sheet resets widget fonts, which is why every font below is set again after it.
  setStyleSheet(sheet);

  m_graph->setFont(f);
  m_graph->setZoom(z);
  for (std::size_t i = 0; i < CtlCount; ++i)
    if (QLabel* l = m_graph->label(ctlAt(i)))
      l->setFont(f);
  for (const Place& p : allPlaces()) {
    QWidget* widget = m_controls.widget(p.c);
    widget->setGeometry(px(p.left), px(p.top), px(p.width), px(p.height));
    QFont own = f; // a style sheet would otherwise reset it
    // The Greek letters, a little larger than the other captions.
    if (p.c == Ctl::Label12)
      own.setPixelSize(fontPx(15));
    else if (p.c == Ctl::Label26)
      own.setPixelSize(fontPx(13));
    widget->setFont(own);
  }
  // Captions are fitted only after every font is in place; the two Greek labels keep their own
  // sizes and are not fitted.
  for (const Place& p : allPlaces())
    if (auto* l = qobject_cast<QLabel*>(m_controls.widget(p.c));
        l && p.c != Ctl::Label12 && p.c != Ctl::Label26)
      fitCaption(l);
  for (std::size_t i = 0; i < CtlCount; ++i)
    if (QLabel* l = m_graph->label(ctlAt(i)))
      fitCaption(l);
  m_graph->fitTickLabels();

  // Found by object name, since these two widgets are not in the place table; the note covers the
  // same row as the bar.
  if (QWidget* bar = findChild<QProgressBar*>("progress"))
    bar->setGeometry(px(360), px(1110), px(2535), px(300));
  if (auto* note = findChild<QLabel*>("runNote")) {
    note->setGeometry(px(360), px(1095), px(2535), px(345));
    QFont noteFont = f;
    noteFont.setPixelSize(fontPx(10));
    note->setFont(noteFont);
  }
  // Passed on last, once every widget has its new size.
  m_controls.setZoom(z);
}

std::vector<float> MainWindow::dataSigma() const
{
  // A negative point count counts as none.
  const auto n = static_cast<std::size_t>(std::max<int>(0, m_rs->npts));
  // The stored errors hold only while the data are the ones they were read with; a different count
  // or any changed temperature or chi means other data were read, and none are given.
  if (m_sigma.size() != n)
    return {};
  // tdat and xdat count points from 1, while the saved copies count from 0.
  for (std::size_t i = 0; i < n; ++i)
    if (m_rs->tdat[i + 1] != m_sigmaT[i] || m_rs->xdat[i + 1] != m_sigmaChi[i])
      return {};
  return m_sigma;
}

void MainWindow::setDataSigma(std::vector<float> sigma)
{
  const auto n = static_cast<std::size_t>(std::max<int>(0, m_rs->npts));
  // Records the points the errors belong to, so dataSigma can tell later whether they still apply;
  // tdat and xdat must hold at least npts + 1 entries.
  m_sigmaT.assign(m_rs->tdat.begin() + 1, m_rs->tdat.begin() + 1 + n);
  m_sigmaChi.assign(m_rs->xdat.begin() + 1, m_rs->xdat.begin() + 1 + n);
  m_sigma = std::move(sigma);
}

ClickResult MainWindow::clickControl(Ctl c)
{
  return whileRunning([this, c] { return click(*m_rs, m_controls, c); });
}

ClickResult MainWindow::runMenuCommand(const std::function<void()>& command)
{
  return whileRunning(
    [this, &command] { return runCommand(*m_rs, m_controls, command); });
}

ClickResult MainWindow::whileRunning(const std::function<ClickResult()>& body)
{
  // Also refuses while the controls report busy, which covers a command still running from a
  // nested event loop.
  if (m_running || m_controls.busy())
    return { false, "another command is running" };
  m_running = true;
  // Clears the note left by the previous refinement before the new command starts.
  m_controls.clearNote();
  const ClickResult r = body();
  m_running = false;
  // Followers and afterCommand run even when the command failed, so other windows show the state
  // it left behind.
  notifyFollowers();
  if (m_afterCommand)
    m_afterCommand();
  // A close asked for during the command happens now; no repaint is needed for a window that is
  // closing.
  if (m_closePending) {
    m_closePending = false;
    closeTopLevel();
    return r;
  }
  // Whatever the command let through while it ran, the window shows its
  // final state now, not at the next mouse move.
  update();
  m_graph->update();
  return r;
}

void MainWindow::closeTopLevel()
{
  // Inside the application window the form closes with it.
  window()->close();
}

ClickResult MainWindow::clickWithAnswer(Ctl c, const std::string& path)
{
  // The queued path answers the command's file dialog instead of the user.
  m_controls.queueAnswer(path);
  ClickResult r = clickControl(c);
  // A command that did not ask (it was refused) leaves no answer behind.
  m_controls.clearAnswers();
  return r;
}

std::vector<std::string> MainWindow::openFiles(
  const std::vector<std::string>& files)
{
  std::vector<std::string> errors;
  for (const std::string& f : files) {
    ClickResult r;
    // Failures are collected rather than stopping, so every file is tried in order.
    if (isModelFileName(f)) {
      // The model is chosen from the fitting panel, so open it first.
      if (!m_controls.isVisible(Ctl::Fit_window))
        clickControl(Ctl::Command3);
      r = clickWithAnswer(Ctl::Command10, f);
    } else {
      r = clickWithAnswer(Ctl::Command1, f);
    }
    if (!r.ok)
      errors.push_back(r.error);
  }
  // A later file's messages would hide an earlier failure.
  if (!errors.empty()) {
    // Two failures give "Error: first; second", in the order of the files.
    std::string all = "Error: " + errors.front();
    for (std::size_t i = 1; i < errors.size(); ++i)
      all += "; " + errors[i];
    m_controls.setText(Ctl::remark, all);
  }
  return errors;
}

void MainWindow::showEvent(QShowEvent* e)
{
  QWidget::showEvent(e);
  // Only the first showing runs the start-up work; later show events only pass to QWidget.
  if (m_shown)
    return;
  m_shown = true;
  // Gives Option2 the focus when the form first appears.
  m_controls.widget(Ctl::Option2)->setFocus();
  // Marks a command as running, so clicks arriving during firstShown are refused by whileRunning.
  m_running = true;
  firstShown(*m_rs, m_controls);
  m_running = false;
  notifyFollowers();
}

void MainWindow::addFollower(std::function<void()> f)
{
  m_followers.push_back(std::move(f));
}

void MainWindow::notifyFollowers()
{
  for (const auto& f : m_followers)
    f();
}

bool MainWindow::requestClose()
{
  // A running command finishes first: ask it to stop, close afterwards.
  if (m_controls.busy()) {
    // Asks the running command to stop; whileRunning sees m_closePending when it returns and
    // closes then.
    m_controls.pressClose();
    m_closePending = true;
    return false;
  }
  return true;
}

void MainWindow::closeEvent(QCloseEvent* e)
{
  if (requestClose())
    e->accept();
  else
    e->ignore();
}

} // namespace kovira
