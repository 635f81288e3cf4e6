/*
 * Shows a row of six transport buttons that mirror a status parameter. Init builds the buttons
 * from kButtons, with ids in table order, in a non-exclusive group. Parameter changes reach
 * customEvent through a receiver subscribed on the event manager's queue; it lights each button
 * from its status bit and stores the byte. A release lights only the clicked button, plus Play
 * with Record, then after kStatusTimeoutMs the last received status is applied again.
 */
#include "Transport.h"

#include "EventManager.h"
#include "TransportButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QTimer>

namespace NKorvid {

namespace {

struct stButtonInfo {
    const char* mStem;
    bool mCheckable;
    int mStatusBit; // -1: none
};

// Rows are in button id order; Record is bit 0 up to Rewind at bit 4, and RTZ has no bit.
const stButtonInfo kButtons[CTransport::kNumButtons] = {
    {"RTZ", false, -1}, {"Rewind", true, 4}, {"FF", true, 3}, {"Stop", true, 2}, {"Play", true, 1}, {"Record", true, 0},
};

} // namespace

CTransport::CTransport(QWidget* inParent, int inParmID, const CIndex& inIndex, int inQueueID)
    : QWidget(inParent)
    , mGroup(nullptr)
    , mLastStatus(0)
    , mQueueID(inQueueID)
{
    setObjectName(QStringLiteral("Transport"));
    Init();
    mReceiver.reset(new CParmReceiver<int>(inParmID, inIndex, this));
    // Made after Init, so the buttons exist before any parameter event can arrive.
    CEventManager::Instance().Subscribe(mQueueID, mReceiver.get(), kEventParmChanged);
}

CTransport::~CTransport()
{
    // No call into the receiver runs or starts once this returns.
    mReceiver->Unsubscribe();
    mReceiver.reset();
}

void CTransport::Init()
{
    mGroup = new QButtonGroup(this);
    // Several buttons may be lit at once (Record with Play).
    mGroup->setExclusive(false);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int id = 0; id < kNumButtons; ++id) {
        CTransportButton* button =
            new CTransportButton(this, QString::fromLatin1(kButtons[id].mStem), kButtons[id].mCheckable);
        layout->addWidget(button);
        mGroup->addButton(button, id);
    }
    setMinimumSize(sizeHint());
    setFixedSize(sizeHint());
    connect(mGroup, &QButtonGroup::idReleased, this, &CTransport::TransportButtonReleased);
}

CTransportButton* CTransport::GetButton(int inID) const
{
    return static_cast<CTransportButton*>(mGroup->button(inID));
}

bool CTransport::IsLit(int inID) const
{
    CTransportButton* button = GetButton(inID);
    return button != nullptr && button->isChecked();
}

void CTransport::ChangeStatus(uint8_t inStatus)
{
    // Covers the ids from kRecord down to kRewind, which excludes RTZ; a status of 0x03 lights
    // Record (bit 0) and Play (bit 1) and clears the rest.
    for (int id = kRecord; id >= kRewind; --id) {
        CTransportButton* button = GetButton(id);
        const bool lit = (inStatus >> kButtons[id].mStatusBit) & 0x01;
        // Only buttons whose state differs are toggled.
        if (button->isChecked() != lit)
            button->toggle();
    }
}

void CTransport::TransportButtonReleased(int inID)
{
    for (int id = 0; id < kNumButtons; ++id) {
        CTransportButton* button = GetButton(id);
        // Every other lit button is turned off; the clicked one keeps the state its own release
        // gave it.
        if (id != inID && button->isChecked())
            button->toggle();
    }
    if (inID == kRecord)
        GetButton(kPlay)->toggle();
    // Each release starts its own timer; every one reapplies mLastStatus when it fires.
    QTimer::singleShot(kStatusTimeoutMs, this, &CTransport::StatusTimeout);
}

void CTransport::StatusTimeout()
{
    ChangeStatus(mLastStatus);
}

void CTransport::customEvent(QEvent* inEvent)
{
    const CParmValEvent* event = dynamic_cast<const CParmValEvent*>(inEvent);
    if (event == nullptr)
        return;
    // The parameter's value is narrowed to its low 8 bits.
    const uint8_t status = static_cast<uint8_t>(event->GetValue().GetDisc());
    ChangeStatus(status);
    mLastStatus = status;
    update();
}

} // namespace NKorvid
