// Each VXI-11 message encodes its fields in the protocol's order and sizes:
// a wrong field order in the definition would pass every test that uses the
// same definition on both ends, and fail only against another peer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vxi11.h"
#include "vxi11_protocol.h"

namespace {

using Words = std::vector<uint32_t>;

// Encodes one message with its XDR routine and gives the big-endian words.
Words encode(xdrproc_t routine, void *message) {
  char buffer[256] = {};
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  EXPECT_TRUE(routine(&xdrs, message, 0));
  const unsigned length = xdr_getpos(&xdrs);
  xdr_destroy(&xdrs);
  EXPECT_EQ(length % 4, 0u);
  Words words;
  for (unsigned i = 0; i < length; i += 4) {
    const auto *b = reinterpret_cast<const unsigned char *>(buffer + i);
    words.push_back(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
  }
  return words;
}

uint32_t word(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
         uint32_t(uint8_t(text[2])) << 8 | uint8_t(text[3]);
}

TEST(Vxi11Messages, EncodeFieldsInTheProtocolsOrderAndSizes) {
  char device[] = "gpib0,5";
  Create_LinkParms link{7, 1, 2500, device};
  EXPECT_EQ(encode(xdrproc_t(xdr_Create_LinkParms), &link),
            (Words{7, 1, 2500, 7, word("gpib"), word("0,5\0")}));

  Create_LinkResp linked{0, 3, 1024, 4096};  // the short port takes a whole word
  EXPECT_EQ(encode(xdrproc_t(xdr_Create_LinkResp), &linked), (Words{0, 3, 1024, 4096}));

  char data[] = "*IDN?\n";
  Device_WriteParms write{3, 1000, 500, vxi11::kFlagEnd, {6, data}};
  EXPECT_EQ(encode(xdrproc_t(xdr_Device_WriteParms), &write),
            (Words{3, 1000, 500, 8, 6, word("*IDN"), word("?\n\0\0")}));

  Device_ReadParms read{3, 4096, 1000, 500, vxi11::kFlagTermCharSet, '\n'};
  EXPECT_EQ(encode(xdrproc_t(xdr_Device_ReadParms), &read), (Words{3, 4096, 1000, 500, 0x80, 10}));

  Device_ReadStbResp stb{0, 0x51};
  EXPECT_EQ(encode(xdrproc_t(xdr_Device_ReadStbResp), &stb), (Words{0, 0x51}));

  // Lock time-out before io time-out, unlike the read and write messages.
  Device_GenericParms generic{3, vxi11::kFlagWaitLock, 500, 1000};
  EXPECT_EQ(encode(xdrproc_t(xdr_Device_GenericParms), &generic), (Words{3, 1, 500, 1000}));

  Device_LockParms lock{3, vxi11::kFlagWaitLock, 750};
  EXPECT_EQ(encode(xdrproc_t(xdr_Device_LockParms), &lock), (Words{3, 1, 750}));
}

TEST(Vxi11Messages, DecodeAReadReplyWithItsReasonAndData) {
  // error 0, reason END, 5 bytes "1.000" padded to 8.
  const unsigned char wire[] = {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 5, '1', '.', '0', '0', '0', 0, 0, 0};
  XDR xdrs;
  xdrmem_create(&xdrs, const_cast<char *>(reinterpret_cast<const char *>(wire)), sizeof wire, XDR_DECODE);
  Device_ReadResp reply{};
  ASSERT_TRUE(xdr_Device_ReadResp(&xdrs, &reply));
  xdr_destroy(&xdrs);
  EXPECT_EQ(reply.error, vxi11::kNoError);
  EXPECT_EQ(reply.reason, vxi11::kReasonEnd);
  EXPECT_EQ(std::string(reply.data.data_val, reply.data.data_len), "1.000");
  xdr_free(xdrproc_t(xdr_Device_ReadResp), reinterpret_cast<char *>(&reply));
}

}  // namespace
