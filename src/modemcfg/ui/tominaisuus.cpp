/*
 * The properties window of one modem node: it builds a group box of parameter editors for a
 * definition, fills them from the node and hands the edited values to the host on accept. Open
 * decides whether the widgets must be rebuilt, then Discard, Build (main column and, while
 * converting, a second column for the target type) and PlaceButtons lay them out, and Fill loads
 * the node. Each Column's FormColumn records are the model: ReadEditors copies editors into
 * records and SetEditorValue copies records back, so the propertiesform rules work on records
 * only. A set node_ marks an open form; Hide, Cancel and closeEvent reset it and tell the host
 * through FormHidden.
 */
#include "modemcfg/ui/tominaisuus.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/hex.h"
#include "modemcfg/definition.h"
#include "platform/ansi.h"
#include "platform/inifile.h"

namespace kelmor::modemcfg::ui {

namespace {

// Build uses the larger of this and the row height plus 4: a font 20 pixels high gives h = max(21,
// 26) = 26 and a pitch of max(25, 30) = 30.
constexpr int kRowStep = 25;    // the least row pitch; a larger font takes more
constexpr int kRowHeight = 21;  // the least height of a row's controls
constexpr int kLabelWidth = 98;   // the least width of the caption column
constexpr int kLabelPadding = 6;  // room after the longest caption
constexpr int kLabelGap = 2;      // between the caption column and the editors
constexpr int kTitleMargin = 130;  // the title bar's icon and buttons beside the caption
// The y of the first parameter row in single-modem view, moved down by as much as the box title's
// height exceeds 20.
constexpr int kSingleViewFirstY = 40;
// Horizontal room between the two columns of a conversion; the arrow buttons stand in it, 37
// pixels left of the second box and 30 wide.
constexpr int kColumnGap = 45;
// Counts shown rows only; hidden rows join a block without counting toward this limit.
constexpr int kRowsPerBlock = 16;
constexpr int kDefaultMaxHeight = 700;  // without a designer to fit into
const char* kArrowHint = "Convert this value";

const char* kMultiPortText = "multi port";  // the address a multi-port node shows

// Every text from definitions and nodes reaches Qt through Q, and every editor text goes back
// through S, so the rest of the program keeps its ANSI strings.
QString Q(const std::string& text) { return QString::fromStdString(platform::AnsiToUtf8(text)); }
std::string S(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }

// "short|long" hints: the short part is the tool tip, the long part the status-bar text. A
// greyed control says why in its tool tip (reason).
void SetHint(QWidget* w, const std::string& hint, const std::string& reason = {}) {
    // With "Modem name|Inset ..." the tool tip gets "Modem name" and the status bar the rest; a
    // hint without a bar is used whole for both, and an empty hint with a reason leaves the reason
    // alone as the tool tip.
    QString h = Q(hint);
    int bar = h.indexOf('|');
    QString tip = bar < 0 ? h : h.left(bar);
    if (!reason.empty()) tip = tip.isEmpty() ? Q(reason) : tip + "\n" + Q(reason);
    w->setToolTip(tip);
    w->setStatusTip(bar < 0 ? h : h.mid(bar + 1));
}

}  // namespace

// A tool window that stays on top; the scroll area does not resize content_, so PlaceButtons sets
// its size and the area scrolls when the window is shorter. BuildFixedControls runs after content_
// exists because the fixed controls are its children or children of the main box.
Tominaisuus::Tominaisuus(FormHost& host, platform::Prompter& prompter, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(host), prompter_(prompter) {
    setWindowTitle(kPropertiesCaption);
    setObjectName("Tominaisuus");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(false);
    content_ = new QWidget;
    scroll_->setWidget(content_);
    layout->addWidget(scroll_);
    BuildFixedControls();
    resize(310, 400);
}

Tominaisuus::~Tominaisuus() = default;

// Creates the controls that outlive every rebuild: the fixed rows are children of the main box and
// get their places later in Build; the second box starts hidden and PlaceButtons shows it only
// while converting.
void Tominaisuus::BuildFixedControls() {
    main_.box = new QGroupBox(content_);
    main_.box->setObjectName("Bevel1");
    second_.box = new QGroupBox(content_);
    second_.box->setObjectName("Bevel2");
    second_.box->hide();

    QWidget* b = main_.box;
    nimiLabel_ = new QLabel(kNameCaption, b);
    nimi_ = new QLineEdit(b);
    nimi_->setObjectName("nimi");
    SetHint(nimi_, kNameHint);
    nimiLabel_->setBuddy(nimi_);

    no_address_ = new QCheckBox("No terminal address:", b);
    no_address_->setObjectName("no_address");
    // Right-to-left puts the check mark after its caption, so the caption lines up with the other
    // labels of the column.
    no_address_->setLayoutDirection(Qt::RightToLeft);
    SetHint(no_address_, kNoAddressHint);
    connect(no_address_, &QCheckBox::clicked, this, [this] { NoAddressClicked(); });

    osoiteLabel_ = new QLabel(kAddressCaption, b);
    osoite_ = new QLineEdit(b);
    osoite_->setObjectName("osoite");
    // A limit for typing only; SetAddressText raises it for longer stored texts.
    osoite_->setMaxLength(8);
    osoiteLabel_->setBuddy(osoite_);
    hexLabel_ = new QLabel("(hex)", b);
    Multibtn_ = new QPushButton("...", b);
    Multibtn_->setObjectName("Multibtn");
    Multibtn_->setAccessibleName("Terminal addresses");
    SetHint(Multibtn_, kMultiButtonHint);
    // The addresses stand in a captioned box that the button opens over the form.
    MultiBox_ = new QGroupBox(kMultiBoxCaption, content_);
    MultiBox_->setObjectName("MultiBox");
    auto* multiLayout = new QVBoxLayout(MultiBox_);
    MultiMemo_ = new QPlainTextEdit(MultiBox_);
    MultiMemo_->setObjectName("MultiMemo");
    MultiMemo_->setAccessibleName("Terminal addresses");
    multiLayout->addWidget(MultiMemo_);
    MultiBox_->hide();
    // The filter hides the box again when the memo loses focus or gets Escape (see eventFilter).
    MultiMemo_->installEventFilter(this);
    connect(Multibtn_, &QPushButton::clicked, this, [this] {
        MultiBox_->setVisible(!MultiBox_->isVisible());
        if (MultiBox_->isVisible()) {
            MultiBox_->raise();
            MultiMemo_->setFocus();
        }
    });

    systemLabel_ = new QLabel(kModemAddressCaption, b);
    systemosoite_ = new QLineEdit(b);
    systemosoite_->setObjectName("systemosoite");
    systemosoite_->setReadOnly(true);
    systemosoite_->setMaxLength(32);
    SetHint(systemosoite_, kModemAddressHint);
    systemLabel_->setBuddy(systemosoite_);

    // The caption and line stand above the first factory row; Build places and shows them, Discard
    // hides them.
    factory_lbl_ = new QLabel(kFactorySettingsCaption, b);
    QFont bold = factory_lbl_->font();
    bold.setBold(true);
    factory_lbl_->setFont(bold);
    factory_lbl_->hide();
    valiviiva_ = new QFrame(b);
    valiviiva_->setFrameShape(QFrame::HLine);
    valiviiva_->hide();

    Label_oldvalues_ = new QLabel(kOldValuesCaption, content_);
    QFont big = Label_oldvalues_->font();
    big.setBold(true);
    big.setPixelSize(19);
    Label_oldvalues_->setFont(big);
    Label_oldvalues_->hide();

    receivebtn_ = new QPushButton("&Receive values", content_);
    receivebtn_->setObjectName("receivebtn");
    transmitbtn_ = new QPushButton("&Transmit values", content_);
    transmitbtn_->setObjectName("transmitbtn");
    ok_ = new QPushButton("OK", content_);
    ok_->setObjectName("ok");
    ok_->setDefault(true);
    pois_ = new QPushButton("Cancel", content_);
    pois_->setObjectName("pois");
    ConvAll_ = new QPushButton("Conv all", content_);
    ConvAll_->setObjectName("ConvAll");
    // Its "tag" is -1, while each arrow button carries its pair index k in the same property.
    ConvAll_->setProperty("tag", -1);
    ConvAll_->hide();
    // OK calls Accept with fromExchange false, which hides the form afterwards; only receive and
    // transmit call it with true.
    connect(ok_, &QPushButton::clicked, this, [this] { Accept(false); });
    connect(pois_, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(receivebtn_, &QPushButton::clicked, this, [this] { ReceiveClicked(); });
    connect(transmitbtn_, &QPushButton::clicked, this, [this] { TransmitClicked(); });
    connect(ConvAll_, &QPushButton::clicked, this, [this] { ConvertAllClicked(); });
}

// Null for an index past the column's rows, for example before any Build or for the second column
// outside a conversion.
QWidget* Tominaisuus::EditorAt(size_t record, bool secondColumn) const {
    const Column& c = secondColumn ? second_ : main_;
    return record < c.rows.size() ? c.rows[record].editor : nullptr;
}

// The buttons live until the next Discard or hide, both of which delete them.
std::vector<QToolButton*> Tominaisuus::ArrowButtons() const { return arrows_; }

// Deleting a block deletes its labels and editors with it, as they are its Qt children, so rows
// are only cleared; the boxes and the fixed controls stay for the next Build.
void Tominaisuus::Discard() {
    for (Column* c : {&main_, &second_}) {
        for (QWidget* b : c->blocks) delete b;  // with its rows
        c->blocks.clear();
        c->rows.clear();
        c->column = FormColumn{};
        c->groups.clear();
        c->width = 0;
    }
    for (QToolButton* a : arrows_) delete a;
    arrows_.clear();
    second_.box->hide();
    factory_lbl_->hide();
    valiviiva_->hide();
}

int Tominaisuus::LabelColumnWidth(const std::vector<ParameterGroup>& groups, bool withFixedRows) {
    // The longest caption in the labels' own font decides, never a fixed width: a larger
    // desktop font or a long caption would otherwise be cut.
    const QFontMetrics fm(nimiLabel_->font());
    int widest = 0;
    auto take = [&](const QString& text) {
        // A '&' marks a mnemonic and is not drawn, so "&Name" is measured as "Name".
        widest = std::max(widest, fm.horizontalAdvance(QString(text).remove('&')));
    };
    if (withFixedRows) {
        for (QLabel* l : {nimiLabel_, osoiteLabel_, systemLabel_}) take(l->text());
    }
    for (const ParameterGroup& g : groups)
        if (g.type != 'M') take(Q(CaptionLabel(g)));
    // A widest caption of 120 pixels gives 126; one of 80 gives the least width, 98.
    return std::max(kLabelWidth, widest + kLabelPadding);
}

// Builds one column's widgets; mode 3 is the second column of a conversion, every other mode the
// main column. The definition is read, BuildColumn makes the records, and one row is made per
// record, hidden ones too, so records[i] and rows[i] stay paired. Returns false when the
// definition gives no groups.
bool Tominaisuus::Build(Column& column, int mode, const std::string& typeFileName) {
    const bool second = mode == 3;
    QGroupBox* box = column.box;
    // Children of a hidden box are shown with it in one go, not one by one.
    box->hide();
    box->setTitle(Q(TypeNameOf(typeFileName)));
    Label_oldvalues_->setVisible(second);

    Definition d = ReadDefinition(context_.folder, typeFileName);
    // A file that cannot be read shows kCheckIniFileText, any other error its own text; the column
    // is then built without groups, so the form still opens with its fixed rows.
    if (!d.Ok()) {
        prompter_.Message(d.error.rfind("cannot read", 0) == 0 ? std::string(kCheckIniFileText)
                                                               : d.error);
        d.groups.clear();
    }
    column.groups = d.groups;
    // Routing mode is the opposite of single-modem view.
    FormOptions options{context_.securityLevel, !context_.singleView, context_.factoryMode};
    column.column = BuildColumn(column.groups, options);

    const bool single = context_.singleView;
    // The second column's captions stand 20 pixels in, the main column's 10.
    const int labelX = second ? 20 : 10;
    // The fixed rows' captions count only in the main column outside single-modem view, where
    // those rows are shown.
    const int labelWidth = LabelColumnWidth(column.groups, !second && !single);
    const int editorX = labelX + labelWidth + kLabelGap;
    const QFontMetrics fm(nimiLabel_->font());
    const int h = std::max(kRowHeight, fm.height() + 6);
    const int rowStep = std::max(kRowStep, h + 4);

    // Fixed rows (in the main column only).
    for (QWidget* w :
         std::initializer_list<QWidget*>{nimiLabel_, nimi_, no_address_, osoiteLabel_, osoite_,
                                         hexLabel_, Multibtn_, systemLabel_, systemosoite_}) {
        w->setVisible(!single);
    }
    // Room for ten characters of that sample text plus 8 pixels.
    const int textWidth = QFontMetrics(osoite_->font()).horizontalAdvance("xxxxxbbbbb") + 8;
    // Starts at 150, the width of the name and modem-address editors.
    int widest = 150;
    int need = 0;  // the column's width as its widest row asks it
    // The first row stands below the group box's title, whatever its font.
    const int y0 = std::max(20, QFontMetrics(box->font()).height() + 6);
    // Only the main column holds fixed rows, yet both columns start their parameters at y0 + 4 row
    // steps, so rows with the same shown index face each other across the arrows.
    if (!second) {
        nimiLabel_->setGeometry(labelX, y0, labelWidth, h);
        nimi_->setGeometry(editorX, y0, 150, h);
        no_address_->setGeometry(labelX, y0 + rowStep, no_address_->sizeHint().width(), h);
        osoiteLabel_->setGeometry(labelX, y0 + 2 * rowStep, labelWidth, h);
        osoite_->setGeometry(editorX, y0 + 2 * rowStep, textWidth, h);
        // The hex caption and the "..." button share one place; Fill shows one of them by whether
        // the node is multi-port.
        hexLabel_->setGeometry(editorX + textWidth + 4, y0 + 2 * rowStep,
                               hexLabel_->sizeHint().width(), h);
        Multibtn_->setGeometry(editorX + textWidth + 4, y0 + 2 * rowStep,
                               std::max(24, Multibtn_->sizeHint().width()), h);
        systemLabel_->setGeometry(labelX, y0 + 3 * rowStep, labelWidth, h);
        systemosoite_->setGeometry(editorX, y0 + 3 * rowStep, 150, h);
        // Fixed rows widen the column only where they are visible.
        if (!single) {
            need = std::max({need, no_address_->geometry().right() + 1,
                             hexLabel_->geometry().right() + 1, Multibtn_->geometry().right() + 1});
        }
        const int multiWidth =
            std::max(165, QFontMetrics(MultiBox_->font()).horizontalAdvance(MultiBox_->title()) +
                              24);
        // The address box lies over the modem-address row and the rows below it, six row steps
        // tall, and is shown above the editors when opened.
        MultiBox_->setGeometry(editorX, y0 + 3 * rowStep, multiWidth, 6 * rowStep);
        if (!single) need = std::max(need, editorX + multiWidth + 5);
    }
    // While converting the name cannot be edited, and its background takes the window colour to
    // show it.
    const bool readOnlyFixed = converting_;
    nimi_->setReadOnly(readOnlyFixed);
    SetHint(nimi_, kNameHint, readOnlyFixed ? kConvertingReason : "");
    QPalette grey = nimi_->palette();
    grey.setColor(QPalette::Base, readOnlyFixed ? palette().color(QPalette::Window)
                                                : palette().color(QPalette::Base));
    nimi_->setPalette(grey);

    // Single-modem view starts near the top; otherwise the parameters start below the four fixed
    // rows.
    int y = single ? kSingleViewFirstY + (y0 - 20) : y0 + 4 * rowStep;
    column.rows.resize(column.column.records.size());
    // Rows live in blocks of a few: painting a widget costs time for every sibling it has.
    QWidget* block = nullptr;
    int blockTop = 0;
    int blockRows = 0;
    auto closeBlock = [&] {
        // A block is made wide and reaches down to the current y (at least 1 pixel); PlaceButtons
        // later narrows it to the column.
        if (block) block->resize(2000, std::max(y - blockTop, 1));
    };
    for (size_t i = 0; i < column.column.records.size(); ++i) {
        const FormRecord& rec = column.column.records[i];
        const ParameterGroup& g = rec.group;
        Row& row = column.rows[i];
        // The optional equals i only when it holds i; the separator takes one row step and the
        // next row starts a new block below it.
        if (!second && column.column.factorySeparatorBefore == i) {
            valiviiva_->setGeometry(5, y + 2, 400, 2);
            factory_lbl_->setGeometry(labelX, y + 4, factory_lbl_->sizeHint().width(),
                                      std::max(19, factory_lbl_->sizeHint().height()));
            valiviiva_->show();
            factory_lbl_->show();
            y += rowStep;
            closeBlock();
            block = nullptr;
        }
        // A new block is started when none is open or when the open one holds 16 shown rows.
        if (!block || blockRows >= kRowsPerBlock) {
            closeBlock();
            block = new QWidget(box);
            block->move(0, y);
            blockTop = y;
            blockRows = 0;
            column.blocks.push_back(block);
        }
        // A hidden row neither counts nor moves y: its widgets sit hidden at the same place as the
        // next shown row.
        if (rec.shown) ++blockRows;
        const int by = y - blockTop;
        QWidget* editor = nullptr;
        int width = 80;
        switch (g.type) {
            case 'B':
            case 'W': {
                auto* spin = new QSpinBox(block);
                // 'B' spins over 0..255, 'W' over 0..65535.
                spin->setRange(0, g.type == 'B' ? 255 : 65535);
                editor = spin;
                break;
            }
            case 'M': {
                auto* check = new QCheckBox(Q(g.caption), block);
                editor = check;
                break;
            }
            case 'R': {
                auto* combo = new QComboBox(block);
                int entryWidth = 0;
                QFontMetrics cfm(combo->font());
                for (const std::string& c : g.choices) {
                    combo->addItem(Q(c));
                    entryWidth = std::max(entryWidth, cfm.horizontalAdvance(Q(c)));
                }
                // The widest entry plus 40 pixels for the arrow and frame, at least 80: entries 70
                // pixels wide give 110.
                width = std::max(width, entryWidth + 16 + 24);
                editor = combo;
                break;
            }
            case 'H': {
                auto* edit = new QLineEdit(block);
                edit->setMaxLength(kHexEditorLength);
                edit->installEventFilter(this);
                editor = edit;
                break;
            }
            // Any other type letter gets a text editor 130 pixels wide.
            default: {
                auto* edit = new QLineEdit(block);
                edit->setMaxLength(kTextEditorLength);
                width = 130;
                editor = edit;
                break;
            }
        }
        editor->setObjectName(Q(g.key));
        editor->setEnabled(rec.enabled);
        // A greyed editor says in its tool tip why, from its parameter level and the security
        // level.
        SetHint(editor, g.hint, rec.enabled ? "" : LevelReason(g.level, context_.securityLevel));
        if (g.type == 'M') {
            // The check box spans the label and editor columns, and more when its caption
            // asks for it.
            const int boxWidth = std::max(editorX - labelX + width, editor->sizeHint().width());
            editor->setGeometry(labelX, by, boxWidth, h);
            if (rec.shown) need = std::max(need, labelX + boxWidth);
        } else {
            row.label = new QLabel(Q(CaptionLabel(g)), block);
            row.label->setGeometry(labelX, by, labelWidth, h);
            row.label->setBuddy(editor);
            row.label->setVisible(rec.shown);
            editor->setGeometry(editorX, by, width, h);
        }
        editor->setVisible(rec.shown);
        row.editor = editor;
        row.y = y;
        // Hidden check boxes do not widen the column; hidden editors of other kinds still do.
        if (rec.shown || g.type != 'M') widest = std::max(widest, width);
        if (rec.shown) y += rowStep;
    }
    closeBlock();
    // With editorX 110 and a widest editor of 150 the width is 275, unless a wide row (check box
    // or fixed row) asks for more.
    column.width = std::max(editorX + widest + 15, need + 10);
    // The y below the last shown row, which PlaceButtons reads to size the boxes.
    box->setProperty("bottom", y);
    box->show();
    return !column.groups.empty();
}

// Must follow Build, since it reads each column's width and "bottom". Both boxes get the same
// width and the taller bottom, the buttons go below them, and content_ and the window are sized
// from the result.
void Tominaisuus::PlaceButtons() {
    // The second column counts only while converting.
    int columnWidth = std::max(main_.width, converting_ ? second_.width : 0);
    // The group box's own title is whole too.
    const QFontMetrics titleFm(main_.box->font());
    // Each box title needs its own text width plus 30 pixels.
    columnWidth = std::max({columnWidth, titleFm.horizontalAdvance(main_.box->title()) + 30,
                            converting_ ? titleFm.horizontalAdvance(second_.box->title()) + 30 : 0});
    const int top = 5;
    int bottom = std::max(main_.box->property("bottom").toInt(),
                          converting_ ? second_.box->property("bottom").toInt() : 0);
    main_.box->setGeometry(5, top, columnWidth, bottom + 5);
    for (Column* c : {&main_, &second_})
        for (QWidget* b : c->blocks) b->resize(columnWidth - 4, b->height());
    int width = columnWidth + 10;
    if (converting_) {
        // The second box stands kColumnGap right of the main one; the arrows placed at its x - 37
        // fall in that gap.
        second_.box->setGeometry(5 + columnWidth + kColumnGap, top, columnWidth, bottom + 5);
        second_.box->show();
        Label_oldvalues_->setGeometry(15, top + bottom + 8, Label_oldvalues_->sizeHint().width(),
                                      std::max(24, Label_oldvalues_->sizeHint().height()));
        width = 2 * columnWidth + kColumnGap + 10;
    }
    auto buttonWidth = [](QPushButton* b, int least) {
        return std::max(least, b->sizeHint().width());
    };
    const int buttonHeight = std::max(25, ok_->sizeHint().height());
    int y = top + bottom + 10;
    const int rw = buttonWidth(receivebtn_, 120);
    const int tw = buttonWidth(transmitbtn_, 120);
    receivebtn_->setGeometry(10, y, rw, buttonHeight);
    transmitbtn_->setGeometry(20 + rw, y, tw, buttonHeight);
    receivebtn_->setVisible(!converting_);
    transmitbtn_->setVisible(!converting_);
    // Receive and transmit are hidden during a conversion and widen the form only outside it.
    if (!converting_) width = std::max(width, 30 + rw + tw);
    y += buttonHeight + 5;
    const int ow = buttonWidth(ok_, 80);
    const int pw = buttonWidth(pois_, 80);
    const int cw = buttonWidth(ConvAll_, 80);
    ok_->setGeometry(10, y, ow, buttonHeight);
    pois_->setGeometry(20 + ow, y, pw, buttonHeight);
    ConvAll_->setGeometry(30 + ow + pw, y, cw, buttonHeight);
    ConvAll_->setVisible(converting_);
    // Three buttons of 80 while converting need 40 + 240 = 280 pixels.
    width = std::max(width, 40 + ow + pw + (converting_ ? cw : 0));
    const int wanted = y + buttonHeight + 24;
    content_->resize(width, wanted);
    // The window takes its columns, and at least room for its title.
    const int frameWidth = width + scroll_->verticalScrollBar()->sizeHint().width() + 4;
    const int titleWidth = QFontMetrics(font()).horizontalAdvance(windowTitle()) + kTitleMargin;
    // Without a designer height the form is limited to kDefaultMaxHeight; PlaceForm gives a taller
    // form the limit less 5, and the scroll area takes the rest.
    const int limit = context_.maxHeight > 0 ? context_.maxHeight : kDefaultMaxHeight;
    const FormPlacement place =
        PlaceForm(wanted + 4, height(), context_.mainLeft, context_.mainTop, limit);
    resize(std::max(frameWidth, titleWidth), place.height);
    // The form is moved only when it is being opened and the context asks for a place on the main
    // window; an open form keeps where the user put it.
    if (!isVisible() && context_.placeOnMain) move(place.left, place.top);
}

// Opens the form for a node, optionally converting it to convertType. busy_ makes a nested Open
// during a question or message return at once. The widgets are rebuilt when the type, level or
// view changed, or a conversion starts or was shown; the arrows, the filling and the focus are
// done on every Open.
void Tominaisuus::Open(const FormNode& node, const FormContext& context,
                       const std::string& convertType) {
    if (busy_) return;
    busy_ = true;
    node_ = node;
    const bool converting = !convertType.empty();
    const std::string typeFile = node.typeFileName;
    // Accept asks for the node's list to be cleared when the type differs from the one built last.
    typeChanged_ = typeFile != builtType_;
    const bool rebuild = typeFile != builtType_ || context.securityLevel != builtLevel_ ||
                         context.singleView != builtSingleView_ || converting ||
                         second_.box->isVisible() || converting_;
    context_ = context;
    converting_ = converting;
    convertType_ = convertType;
    // Before the building: the window's width makes room for its title.
    setWindowTitle(Q(FormTitle(TypeNameOf(typeFile), node.typeVersion)));
    if (rebuild) {
        // The integrity check and its messages come before any widget is built.
        CheckIntegrity(context_.folder, typeFile, context_.factoryMode, prompter_);
        builtLevel_ = context_.securityLevel;
        builtSingleView_ = context_.singleView;
        Discard();
        // Build treats 1 like 0; only mode 3 makes a second column.
        Build(main_, converting ? 1 : 0, typeFile);
        if (converting) Build(second_, 3, DefinitionFileName(convertType_));
        builtType_ = typeFile;
        ++buildCount_;
        PlaceButtons();
    }
    // One arrow per conversion pair, beside the pair's main row and enabled by the pair; hideEvent
    // deletes them, so each Open makes them again.
    if (converting_) {
        const auto pairs = ConversionPairs(main_.column, second_.column, context_.securityLevel);
        for (size_t k = 0; k < pairs.size(); ++k) {
            auto* arrow = new QToolButton(content_);
            arrow->setArrowType(Qt::RightArrow);
            arrow->setAccessibleName(kArrowHint);
            arrow->setToolTip(kArrowHint);
            arrow->setProperty("tag", static_cast<int>(k));
            int y = main_.box->y() + main_.rows[pairs[k].mainRecord].y;
            arrow->setGeometry(second_.box->x() - 37, y + 3, 30, 15);
            arrow->setEnabled(pairs[k].enabled);
            arrow->show();
            connect(arrow, &QToolButton::clicked, this,
                    [this, k] { ConvertOne(static_cast<int>(k)); });
            arrows_.push_back(arrow);
        }
    }
    Fill();
    scroll_->verticalScrollBar()->setValue(0);
    show();
    raise();

    // Focus: the first parameter that can take it in single-modem view, else the name.
    if (context_.singleView) {
        QWidget* target = nullptr;
        for (size_t i = 0; i < main_.column.records.size() && !target; ++i) {
            const FormRecord& r = main_.column.records[i];
            // The first shown record whose level letter is at or below the security level,
            // compared as characters: '5' passes at '9'.
            if (r.shown && r.group.level <= context_.securityLevel) target = main_.rows[i].editor;
        }
        // A definition with records but none that can take focus is reported; one without records
        // shows nothing more here.
        if (!target && !main_.column.records.empty()) {
            prompter_.Message(NoVisibleFieldText(typeFile));
        } else if (target) {
            target->setFocus();
        }
    } else {
        nimi_->setFocus();
    }
    busy_ = false;
}

// node_ must be set. Loads the fixed rows, then the main column from the node's list, then resets
// the second column.
void Tominaisuus::Fill() {
    const FormNode& n = *node_;
    nimi_->setText(Q(n.name));
    no_address_->setChecked(n.noAddress);
    // A single-address node shows its first address; a multi-port node shows kMultiPortText and
    // puts its addresses in the memo, one per line.
    const std::string address = n.addresses.empty() ? std::string() : n.addresses[0];
    SetAddressText(Q(n.isMulti ? std::string(kMultiPortText) : address));
    osoite_->setModified(false);
    const bool virtualMaster = context_.virtualRouting && n.isMaster;
    // The check box is greyed for a virtual-routing master, a multi-port node or during a
    // conversion, and the tool tip names the first of these that holds.
    no_address_->setEnabled(!virtualMaster && !n.isMulti && !converting_);
    SetHint(no_address_, kNoAddressHint,
            converting_     ? kConvertingReason
            : n.isMulti     ? kMultiPortReason
            : virtualMaster ? kVirtualMasterReason
                            : "");
    Multibtn_->setVisible(n.isMulti && !context_.singleView);
    hexLabel_->setVisible(!n.isMulti && !context_.singleView);
    QString lines;
    if (n.isMulti) {
        for (const std::string& a : n.addresses) lines += Q(a) + "\n";
    }
    MultiMemo_->setPlainText(lines);
    MultiMemo_->document()->setModified(false);
    MultiBox_->hide();
    UpdateAddressEdit();
    // The modem address is shown as a four-digit hexadecimal word.
    systemosoite_->setText(Q(core::HexWord(n.systemAddress, 4)));

    const std::string typeName = TypeNameOf(n.typeFileName);
    // What the editors show now (the user may have typed since): only changed ones are set.
    ReadEditors(main_);
    std::vector<std::string> before;
    before.reserve(main_.column.records.size());
    for (const FormRecord& r : main_.column.records) before.push_back(r.value);
    // A No to the conflict question stops the filling; the return value is not used and the
    // editors follow the records either way.
    FillColumn(main_.column, n.parameters, [&] {
        return prompter_.Question(ConflictText(typeName), kConflictCaption, platform::Icon::Warning,
                                  platform::Answer::Yes);
    });
    for (size_t i = 0; i < main_.rows.size(); ++i) {
        // Since the records were first read from the editors, only values FillColumn changed are
        // written back; every red mark is cleared.
        if (main_.column.records[i].value != before[i]) SetEditorValue(main_, i);
        Paint(main_.rows[i], false);
    }
    for (size_t i = 0; i < second_.rows.size(); ++i) {
        // The second column always starts from its type's initial values, whatever a conversion
        // shown before left there.
        second_.column.records[i].value = InitialEditorValue(second_.column.records[i].group.type);
        SetEditorValue(second_, i);
        Paint(second_.rows[i], false);
    }
}

// "No address" has 10 characters, so the limit becomes 10 while it is shown.
void Tominaisuus::SetAddressText(const QString& text) {
    // Eight characters is a limit for typing; a stored text ("No address", "multi port") is
    // shown whole, never cut.
    osoite_->setMaxLength(std::max<int>(8, static_cast<int>(text.size())));
    osoite_->setText(text);
}

// The address is read-only for a multi-port node, a conversion or a checked box, but greyed only
// for the last two.
void Tominaisuus::UpdateAddressEdit() {
    const bool multi = node_ && node_->isMulti;
    const bool checked = no_address_->isChecked();
    osoite_->setReadOnly(multi || converting_ || checked);
    SetHint(osoite_, "", converting_ ? kConvertingReason
                         : multi     ? kMultiPortReason
                         : checked   ? kNoAddressReason
                                     : "");
    QPalette p = osoite_->palette();
    p.setColor(QPalette::Base, checked || converting_ ? palette().color(QPalette::Window)
                                                      : palette().color(QPalette::Base));
    osoite_->setPalette(p);
}

// Spins and choices take the value as a number, a check box is set only for "1", and a text editor
// takes the text as it is.
void Tominaisuus::SetEditorValue(Column& column, size_t i) {
    const FormRecord& r = column.column.records[i];
    QWidget* e = column.rows[i].editor;
    const int number = platform::TextToInt(r.value);
    switch (EditorKindOf(r.group.type)) {
        case EditorKind::Spin:
            static_cast<QSpinBox*>(e)->setValue(number);
            break;
        case EditorKind::Check:
            static_cast<QCheckBox*>(e)->setChecked(r.value == "1");
            break;
        case EditorKind::Choice:
            static_cast<QComboBox*>(e)->setCurrentIndex(number);
            break;
        case EditorKind::Edit:
            static_cast<QLineEdit*>(e)->setText(Q(r.value));
            break;
    }
}

// The reverse of SetEditorValue: spins and choices give decimal numbers, check boxes "1" or "0".
// It walks the rows, so it does nothing before Build.
void Tominaisuus::ReadEditors(Column& column) {
    for (size_t i = 0; i < column.rows.size(); ++i) {
        FormRecord& r = column.column.records[i];
        QWidget* e = column.rows[i].editor;
        switch (EditorKindOf(r.group.type)) {
            case EditorKind::Spin:
                r.value = std::to_string(static_cast<QSpinBox*>(e)->value());
                break;
            case EditorKind::Check:
                r.value = static_cast<QCheckBox*>(e)->isChecked() ? "1" : "0";
                break;
            case EditorKind::Choice:
                r.value = std::to_string(static_cast<QComboBox*>(e)->currentIndex());
                break;
            case EditorKind::Edit:
                r.value = S(static_cast<QLineEdit*>(e)->text());
                break;
        }
    }
}

// Sets the text colours of the editor to red or back to the form's text colour and records the
// mark in the "marked" property.
void Tominaisuus::Paint(Row& row, bool red) {
    // A palette change restyles the widget: only when the mark changes.
    QWidget* editor = row.editor;
    if (!editor || row.red == red) return;
    row.red = red;
    QPalette p = editor->palette();
    QColor colour = red ? QColor(Qt::red) : palette().color(QPalette::WindowText);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    editor->setPalette(p);
    editor->setProperty("marked", red);
}

// Collects the form into a FormResult for the host. Both columns are read first; while converting
// the entries come from the second column with the new type's file name, and the list is cleared
// when the type changed or is converted.
void Tominaisuus::Accept(bool fromExchange) {
    if (!node_) return;
    if (!fromExchange) ok_->setFocus();
    ReadEditors(main_);
    ReadEditors(second_);
    FormResult result;
    result.fromExchange = fromExchange;
    result.name = S(nimi_->text());
    result.noAddress = no_address_->isChecked();
    result.isMulti = node_->isMulti;
    if (node_->isMulti) {
        const QStringList lines = MultiMemo_->toPlainText().split('\n');
        for (const QString& line : lines)
            if (!line.trimmed().isEmpty()) result.addresses.push_back(S(line));
        result.addressChanged = MultiMemo_->document()->isModified();
    } else {
        result.addresses = {S(osoite_->text())};
        result.addressChanged = osoite_->isModified();
    }
    // Read as hexadecimal through the "0x" prefix and cut to 16 bits: "1A2B" gives 0x1A2B.
    result.systemAddress =
        static_cast<uint16_t>(platform::TextToInt("0x" + S(systemosoite_->text())) & 0xFFFF);
    result.clearList = typeChanged_ || converting_;
    if (converting_) {
        result.newTypeFileName = DefinitionFileName(convertType_);
        result.entries = AcceptedEntries(second_.column);
    } else {
        result.entries = AcceptedEntries(main_.column);
    }
    // The node as it is now stored (a receive that follows fills this list).
    node_->name = result.name;
    node_->noAddress = result.noAddress;
    node_->addresses = result.addresses;
    node_->systemAddress = result.systemAddress;
    // A receive or transmit leaves the node new; only an OK or a close accepts it for good.
    if (!fromExchange) node_->isNew = false;
    host_.FormAccepted(result);
    // A receive or transmit keeps the form open.
    if (fromExchange) return;
    Hide();
}

// The node is dropped before hiding, so hideEvent and a later Cancel see no node; the host is told
// last.
void Tominaisuus::Hide() {
    scroll_->verticalScrollBar()->setValue(0);
    node_.reset();
    const bool wasConverting = converting_;
    converting_ = false;
    hide();
    if (wasConverting) second_.box->hide();
    host_.FormHidden();
}

// Without a node the form is only hidden and the host is not told.
void Tominaisuus::Cancel() {
    if (!node_) {
        hide();
        return;
    }
    // A new node is kept as the form shows it: cancelling does not leave it without a list.
    if (node_->isNew) {
        Accept(false);
        return;
    }
    Hide();
}

void Tominaisuus::Detach() {
    // Hides only when something is open or shown, so the host hears FormHidden only then.
    if (node_ || isVisible()) Hide();
}

void Tominaisuus::hideEvent(QHideEvent* event) {
    // Cancel stays disabled while a receive or transmit is under way, until EnableCancel.
    if (!keepCancelDisabled_) pois_->setEnabled(true);
    for (QToolButton* a : arrows_) delete a;
    arrows_.clear();
    QWidget::hideEvent(event);
}

// A new node is accepted before closing; then the node is dropped without Hide, and Discard with
// an empty built type makes the next Open rebuild.
void Tominaisuus::closeEvent(QCloseEvent* event) {
    if (node_ && node_->isNew) Accept(false);
    if (node_) {
        node_.reset();
        converting_ = false;
        host_.FormHidden();
    }
    Discard();
    builtType_.clear();
    QWidget::closeEvent(event);
}

// The memo's events hide its box on focus loss or Escape. Every other watched object is a hex
// editor: a one-character key text below 256 must pass HexKeyAllowed, and any character at or
// above 256 is refused. Keys with no text or longer text pass on.
bool Tominaisuus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MultiMemo_) {
        if (event->type() == QEvent::FocusOut) MultiBox_->hide();
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            MultiBox_->hide();
            // Escape is consumed so it does not reach the form.
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (text.size() == 1 && text[0].unicode() < 256 &&
            !HexKeyAllowed(static_cast<char>(text[0].unicode()))) {
            prompter_.Message(kHexKeyText);
            return true;
        }
        if (text.size() == 1 && text[0].unicode() >= 256) {
            prompter_.Message(kHexKeyText);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Marks one field of a modem reply. When the main column has no records while a node is open, it
// is built and filled first; then the field is marked, its editor set and painted red, or the
// message is shown.
void Tominaisuus::MarkField(int index, const Field& field) {
    if (main_.column.records.empty() && node_) {
        Discard();
        Build(main_, 0, node_->typeFileName);
        builtType_ = node_->typeFileName;
        builtLevel_ = context_.securityLevel;
        builtSingleView_ = context_.singleView;
        ++buildCount_;
        PlaceButtons();
        Fill();
    }
    MarkResult r = modemcfg::MarkField(main_.column, index, field);
    if (!r.record) {
        prompter_.Message(r.message);
        return;
    }
    SetEditorValue(main_, *r.record);
    Paint(main_.rows[*r.record], true);
}

void Tominaisuus::EnableCancel() {
    keepCancelDisabled_ = false;
    pois_->setEnabled(true);
}

void Tominaisuus::ShowAgain() {
    show();
    raise();
}

// For a virtual-routing master the box is forced unchecked again. Otherwise the address becomes
// kNoAddressValue or empty and is marked modified, so Accept reports an address change.
void Tominaisuus::NoAddressClicked() {
    if (node_ && context_.virtualRouting && node_->isMaster) {
        no_address_->setChecked(false);
    } else {
        SetAddressText(no_address_->isChecked() ? kNoAddressValue : "");
        osoite_->setModified(true);
    }
    UpdateAddressEdit();
}

// Cancel is disabled until EnableCancel; a new node is stored first, without hiding the form,
// before the host receives.
void Tominaisuus::ReceiveClicked() {
    if (!node_) return;
    pois_->setEnabled(false);
    keepCancelDisabled_ = true;
    if (node_->isNew) Accept(true);
    host_.ReceiveRequested();
}

// The form's values are always stored before the host transmits, so the modem gets what the form
// shows.
void Tominaisuus::TransmitClicked() {
    if (!node_) return;
    pois_->setEnabled(false);
    keepCancelDisabled_ = true;
    Accept(true);
    host_.TransmitRequested();
}

// The pairs are computed again from the current editors; an index out of range is ignored, and a
// No or a value that does not fit leaves the second column unchanged without a message.
void Tominaisuus::ConvertOne(int k) {
    ReadEditors(main_);
    ReadEditors(second_);
    const auto pairs = ConversionPairs(main_.column, second_.column, context_.securityLevel);
    if (k < 0 || static_cast<size_t>(k) >= pairs.size()) return;
    const ConversionPair& p = pairs[static_cast<size_t>(k)];
    const FormRecord& from = main_.column.records[p.mainRecord];
    FormRecord& to = second_.column.records[p.secondRecord];
    if (!prompter_.Question(ConvertQuestion(from, to), "Question", platform::Icon::Question,
                            platform::Answer::Yes)) {
        return;
    }
    if (CopyValue(from, to)) SetEditorValue(second_, p.secondRecord);
}

// The question comes first; after it every pair ConvertAll copies is copied into the records, and
// all second-column editors are rewritten from them.
void Tominaisuus::ConvertAllClicked() {
    if (!prompter_.Question(kConvertAllQuestion, "Question", platform::Icon::Question,
                            platform::Answer::Yes)) {
        return;
    }
    ReadEditors(main_);
    ReadEditors(second_);
    ConvertAll(main_.column, second_.column, context_.securityLevel);
    for (size_t i = 0; i < second_.rows.size(); ++i) SetEditorValue(second_, i);
}

// The listing of what the form shows now, not of the stored node: the editors are read, addresses
// taken as in Accept, the file name taken from the designer's caption, and the fixed rows come
// before the parameter rows.
std::vector<ListingEntry> Tominaisuus::Listing() {
    if (!node_) return {};
    ReadEditors(main_);
    NodeValues values;
    values.name = S(nimi_->text());
    values.isMulti = node_->isMulti;
    if (node_->isMulti) {
        for (const QString& line : MultiMemo_->toPlainText().split('\n'))
            if (!line.trimmed().isEmpty()) values.addresses.push_back(S(line));
    } else {
        values.addresses = {S(osoite_->text())};
    }
    values.systemAddress =
        static_cast<uint16_t>(platform::TextToInt("0x" + S(systemosoite_->text())) & 0xFFFF);
    ListingOptions options;
    options.securityLevel = context_.securityLevel;
    options.singleView = context_.singleView;
    options.fileName = FileNameFromCaption(context_.designerCaption);
    std::vector<ListingEntry> rows = FixedRows(values, options);
    std::vector<ListingEntry> params = ColumnRows(main_.column, context_.securityLevel);
    rows.insert(rows.end(), params.begin(), params.end());
    return rows;
}

}  // namespace kelmor::modemcfg::ui
