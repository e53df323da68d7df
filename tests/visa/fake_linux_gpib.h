// Controls of the stand-in for linux-gpib that the GPIB backend tests load:
// one instrument whose replies the test queues.
#ifndef QARNEL_TESTS_FAKE_LINUX_GPIB_H
#define QARNEL_TESTS_FAKE_LINUX_GPIB_H

extern "C" {
// Queues one reply; the last byte goes with END.
void fake_gpib_queue_reply(const char *bytes, long count);
// Everything written so far, concatenated; its length.
long fake_gpib_written(char *into, long capacity);
// The last ibtmo code, the last ibdev secondary address, open devices.
int fake_gpib_last_timeout_code();
int fake_gpib_last_secondary();
int fake_gpib_devices_online();
// The status byte a serial poll answers; device clears and triggers so far.
void fake_gpib_set_status_byte(int value);
int fake_gpib_clears();
int fake_gpib_triggers();
void fake_gpib_reset();
}

#endif
