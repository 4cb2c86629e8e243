// The parsers of list lines: ItemizeMessage, ItemizeRecipient and ItemizeScheduledMessage.
// ParseLine splits one line into its items (ListLayouts.h); property k after ParseLine is
// item k, as a text or as a number.
#include "AgentObject.h"

#include "ListLayouts.h"

namespace {

// Turns one tab-separated list line into numbered items that a console can read as properties.
// ParseLine splits the line into m_items, and the getters of the derived classes only pick a
// position from it, so ParseLine has to run before they give anything but empty texts and zeros.
// Each parse replaces the items of the one before. The derived classes supply just the interface,
// the item total of their layout and the position and kind of each property.
template <class Interface, const IID* piid, size_t ItemTotal>
class CItemizeObject : public CAgentObject<Interface, piid> {
public:
    // A line with fewer items than a record has is refused and leaves no fields.
    STDMETHOD(ParseLine)(BSTR line, long* result) override
    {
        // Tested before m_items is touched, so a call without a result pointer leaves the
        // previously parsed line readable.
        if (!result)
            return E_POINTER;
        m_items = SplitListLine(AnsiText(line));
        // ItemTotal is a minimum. A recipient line needs 9 items: 8 are refused, while with 10 the
        // first 9 are read and no getter reaches the tenth.
        if (m_items.size() < ItemTotal) {
            // Dropping the partial split makes the getters give empty values afterwards, not a mix
            // of present and absent fields.
            m_items.clear();
            *result = -1;
            return E_INVALIDARG;
        }
        *result = 0;
        return S_OK;
    }

protected:
    HRESULT TextItem(size_t position, BSTR* out) const { return ReturnText(Item(position), out); }
    // A number that is absent reads as 0, because ItemNumber turns the empty text into 0. The
    // this-> is needed since Give comes from a base that depends on the template's parameters.
    HRESULT NumberItem(size_t position, long* out) const { return this->Give(ItemNumber(Item(position)), out); }

private:
    std::string Item(size_t position) const
    {
        // Positions count from 1, so item 2 is m_items[1]. The lower test keeps position 0 from
        // wrapping to a huge unsigned index, and the upper one covers an object that has parsed
        // nothing yet.
        return position >= 1 && position <= m_items.size() ? m_items[position - 1] : std::string();
    }

    std::vector<std::string> m_items;
};

// The positions must follow kMessageItems exactly, since nothing but the order ties a getter to
// its field. A field inserted in the middle of that table moves every getter behind it.
class CItemizeMessage : public CItemizeObject<IItemizeMessage, &IID_IItemizeMessage, ItemCount(kMessageItems)> {
public:
    STDMETHOD(get_MessageId)(long* value) override { return NumberItem(1, value); }
    STDMETHOD(get_Text)(BSTR* value) override { return TextItem(2, value); }
    STDMETHOD(get_Caption)(BSTR* value) override { return TextItem(3, value); }
    STDMETHOD(get_Timeout)(long* value) override { return NumberItem(4, value); }
    // Flags using the top bit survive the conversion: the item "2147483649" comes out as the long
    // with the bits 0x80000001, which is negative.
    STDMETHOD(get_Flags)(long* value) override { return NumberItem(5, value); }
    STDMETHOD(get_AppType)(long* value) override { return NumberItem(6, value); }
    STDMETHOD(get_Operator)(BSTR* value) override { return TextItem(7, value); }
    STDMETHOD(get_User)(BSTR* value) override { return TextItem(8, value); }
    STDMETHOD(get_TimeSent)(BSTR* value) override { return TextItem(9, value); }
    STDMETHOD(get_BroadcastFlags)(long* value) override { return NumberItem(10, value); }
    STDMETHOD(get_ReceivedCount)(long* value) override { return NumberItem(11, value); }
    STDMETHOD(get_AcknowledgedCount)(long* value) override { return NumberItem(12, value); }
    STDMETHOD(get_UniqueId)(BSTR* value) override { return TextItem(13, value); }
};

// The field name AT stands for the acknowledged time in this layout, item 9, but for the app type
// in the message layout, item 6. The getters go by position, so the shared name does not matter
// here.
class CItemizeRecipient : public CItemizeObject<IItemizeRecipient, &IID_IItemizeRecipient, ItemCount(kRecipientItems)> {
public:
    STDMETHOD(get_MessageId)(long* value) override { return NumberItem(1, value); }
    STDMETHOD(get_Machine)(BSTR* value) override { return TextItem(2, value); }
    STDMETHOD(get_IpAddress)(BSTR* value) override { return TextItem(3, value); }
    STDMETHOD(get_HostName)(BSTR* value) override { return TextItem(4, value); }
    STDMETHOD(get_ReceivedTime)(BSTR* value) override { return TextItem(5, value); }
    STDMETHOD(get_Flags)(long* value) override { return NumberItem(6, value); }
    STDMETHOD(get_User)(BSTR* value) override { return TextItem(7, value); }
    STDMETHOD(get_Department)(BSTR* value) override { return TextItem(8, value); }
    STDMETHOD(get_AcknowledgedTime)(BSTR* value) override { return TextItem(9, value); }
};

// Positions differ from those of CItemizeMessage although many properties are the same: the unique
// id is item 2 here and item 13 there, which moves the text from 2 to 3.
class CItemizeScheduledMessage
    : public CItemizeObject<IItemizeScheduledMessage, &IID_IItemizeScheduledMessage, ItemCount(kScheduledItems)> {
public:
    STDMETHOD(get_ScheduleId)(long* value) override { return NumberItem(1, value); }
    STDMETHOD(get_UniqueId)(BSTR* value) override { return TextItem(2, value); }
    STDMETHOD(get_Text)(BSTR* value) override { return TextItem(3, value); }
    STDMETHOD(get_Caption)(BSTR* value) override { return TextItem(4, value); }
    STDMETHOD(get_Timeout)(long* value) override { return NumberItem(5, value); }
    STDMETHOD(get_Flags)(long* value) override { return NumberItem(6, value); }
    STDMETHOD(get_AppType)(long* value) override { return NumberItem(7, value); }
    STDMETHOD(get_Operator)(BSTR* value) override { return TextItem(8, value); }
    STDMETHOD(get_User)(BSTR* value) override { return TextItem(9, value); }
    STDMETHOD(get_TimeStored)(BSTR* value) override { return TextItem(10, value); }
    STDMETHOD(get_BroadcastFlags)(long* value) override { return NumberItem(11, value); }
    STDMETHOD(get_Timing)(long* value) override { return NumberItem(12, value); }
    STDMETHOD(get_StartDate)(BSTR* value) override { return TextItem(13, value); }
    STDMETHOD(get_EndDate)(BSTR* value) override { return TextItem(14, value); }
    STDMETHOD(get_Time)(BSTR* value) override { return TextItem(15, value); }
    STDMETHOD(get_WeekDays)(long* value) override { return NumberItem(16, value); }
    STDMETHOD(get_WeekParity)(long* value) override { return NumberItem(17, value); }
    STDMETHOD(get_Occurrence)(long* value) override { return NumberItem(18, value); }
    STDMETHOD(get_Year)(long* value) override { return NumberItem(19, value); }
    STDMETHOD(get_Day)(long* value) override { return NumberItem(20, value); }
    STDMETHOD(get_Month)(long* value) override { return NumberItem(21, value); }
    // The sign is kept, so the item "-120" gives -120. This is item 22, the last of
    // kScheduledItems.
    STDMETHOD(get_TimeZoneBias)(long* value) override { return NumberItem(22, value); }
};

}  // namespace

HRESULT CreateItemizeMessage(REFIID iid, void** ppv)
{
    return ComCreateObject<CItemizeMessage>(iid, ppv);
}

HRESULT CreateItemizeRecipient(REFIID iid, void** ppv)
{
    return ComCreateObject<CItemizeRecipient>(iid, ppv);
}

HRESULT CreateItemizeScheduledMessage(REFIID iid, void** ppv)
{
    return ComCreateObject<CItemizeScheduledMessage>(iid, ppv);
}
