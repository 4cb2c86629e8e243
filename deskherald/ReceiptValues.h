// The value a pop-up's report carries and the gateway client passes on: 0 for a receipt,
// and why the notification was acknowledged. The pop-ups, the inter-process reports and
// the gateway client all speak these.
#pragma once

enum : int {
    RECEIPT_VALUE = 0,
    ACK_BY_USER = 1,
    ACK_TIMED_OUT = 2,
};
