// The MCU, KTV and FLASH reply decoders: values, scene replies, handshake
// reports and the upgrade acknowledgements that move the upgrade status.
#include <algorithm>
#include <string>

#include "device/device_messages.h"
#include "device/log_line.h"
#include "device/reply_decoders.h"

namespace velmox::device {
namespace {

using platform::MakeRecord;
using S = UpgradeStatus;

// Decodes unit replies by group and turns them into posted messages, host state or upgrade status
// changes. DecodeFrame picks the decoder; the three defined here first call ShortFrame, whose pass
// guarantees a code, an op and one payload byte, so p[0] can be read without another check while
// longer payloads are checked per code. The upgrade status moves only by compare-and-exchange from
// an expected state, so an acknowledgement that arrives in another state leaves it alone. The
// functions keep nothing between calls; all lasting state sits behind the host.
bool ShortFrame(DecoderHost& host, const char* name, std::uint8_t length,
                std::span<const std::uint8_t> body) {
  if (length >= 4 && body.size() >= static_cast<std::size_t>(length - 1)) return false;
  host.Log(FormatLine("%s ignore short frame length=%d\n", name, length));
  return true;
}

// Logs the code and the reason but not the payload. Callers return right after it, so a dropped
// reply posts nothing.
void DropReply(DecoderHost& host, const char* decoder, int code, const char* why) {
  host.Log(FormatLine("%s drop reply code %d: %s\n", decoder, code, why));
}

// CAS a -> b, else CAS c -> b.
void EitherTo(DecoderHost& host, S a, S c, S b) {
  // The second exchange runs only if the first failed; a status that is neither a nor c stays as
  // it is.
  if (!host.CompareExchangeUpgradeStatus(a, b)) host.CompareExchangeUpgradeStatus(c, b);
}

// Data acknowledgement of the upgrade transfer (MCU 3, 162, 169; FLASH 4).
void DataAck(DecoderHost& host, std::uint8_t status, const char* ignore_name,
             const char* not_ready_line) {
  // An acknowledgement of an earlier data request can still arrive late. Counting it would release
  // the next block before the unit has answered the current one.
  const AckBoundary boundary = host.DataAckBoundary();
  if (!boundary.after) {
    // The delta is taken in unsigned 32-bit arithmetic and so wraps: frame start 100 against
    // baseline 110 is logged as 4294967286.
    host.Log(
        FormatLine("%s ignore ACK from before current data request boundary delta=%lu "
                   "frame_start=%ld baseline=%ld\n",
                   ignore_name,
                   static_cast<unsigned long>(static_cast<std::uint32_t>(boundary.frame_start) -
                                              static_cast<std::uint32_t>(boundary.baseline)),
                   static_cast<long>(boundary.frame_start), static_cast<long>(boundary.baseline)));
    return;
  }
  // Outside the wait the answer is dropped without a log line, ready or not.
  if (host.GetUpgradeStatus() != S::UPG_WAIT_ACK) return;
  if (status == ACK_READY) {
    // Exchanged rather than set, so that a status change made since the read above is not
    // overwritten.
    host.CompareExchangeUpgradeStatus(S::UPG_WAIT_ACK, S::BIN_DATA);
  } else if (status == ACK_NOT_READY) {
    // A busy answer leaves the status at UPG_WAIT_ACK. A status byte that is neither ready nor
    // busy does nothing at all.
    host.Log(not_ready_line);
    host.SetTransferComm(1);
  }
}

void Handshake(DecoderHost& host, std::uint8_t length, std::uint8_t op,
               std::span<const std::uint8_t> p) {
  host.Log("MCU_HANDSHAKE\n");
  if (op != OP_UPDATE) return;
  // Mode, model and two version bytes are needed: length 7 leaves 7 - 3 = 4 payload bytes. The
  // other modes must meet the same minimum, although only their first byte is used.
  if (length < 7) {
    host.Log(FormatLine("MCU_HANDSHAKE ignore short frame length=%d\n", length));
    return;
  }
  const std::uint8_t mode = p[0];
  host.SetLastReportedMode(mode);
  // An application report ends in this branch and leaves the upgrade status untouched.
  if (mode == kModeApplication) {
    host.SetApplicationMode(true);
    host.SetDeviceModelAndVersion(p[1], p[2], p[3]);
    host.Log(FormatLine("uncommitted MCU_HANDSHAKE report mode=0x%02x model=%d version=%d.%d\n",
                        mode, p[1], p[2], p[3]));
    return;
  }
  host.ResetHandshakeState();
  host.DisableCmdCtrlNoWait();
  // Succeeds only from Idle, so a loader report during a running upgrade, or a repeated one while
  // already in recovery, does not raise the notification below.
  const bool recovery = host.CompareExchangeUpgradeStatus(S::Idle, S::UPG_RECOVERY);
  host.SetApplicationMode(false);
  // Only the log line depends on this test; every mode other than application has had the same
  // state changes by now.
  if (mode == kModeLoader || mode == kModePasswordRequired) {
    host.Log(FormatLine("uncommitted MCU_HANDSHAKE report mode=0x%02x\n", mode));
  } else {
    host.Log(FormatLine("MCU_HANDSHAKE ignore unknown mode=0x%02x\n", mode));
  }
  if (recovery && host.HasWindow(DecoderTarget::Main)) {
    const std::int32_t session = host.CurrentHidSession();
    // The session passes through an unsigned 32-bit type so that a negative one is not
    // sign-extended in a 64-bit WPARAM: -1 arrives as 0xFFFFFFFF.
    if (!host.Post(DecoderTarget::Main, WM_MCU_MODE_UNEXPECTED,
                   static_cast<platform::WPARAM>(static_cast<std::uint32_t>(session)), mode)) {
      host.Log(
          FormatLine("failed to post unexpected MCU mode notification session=%ld mode=0x%02x\n",
                     static_cast<long>(session), mode));
    }
  }
}

void UpgradeAck(DecoderHost& host, std::uint8_t code, std::uint8_t status) {
  const bool ready = status == ACK_READY;
  switch (code) {
    case MCU_UPG_ENTER:
      if (ready) {
        // Entry can be acknowledged from UPG_ENTER or, after a chip erase, from UPG_ERASED, which
        // flash_ack_process sets.
        EitherTo(host, S::UPG_ENTER, S::UPG_ERASED, S::UPG_START);
      } else {
        host.Log("MCU_UPG_START: ACK_NOT_READY\n\n");
        EitherTo(host, S::UPG_ENTER, S::UPG_ERASED, S::UPG_NOT_READY);
      }
      return;
    case MCU_UPG_BL_ENTER:
      // Unlike MCU_UPG_ENTER, a busy answer to this code is neither logged nor turned into
      // UPG_NOT_READY.
      if (ready) host.CompareExchangeUpgradeStatus(S::UPG_ENTER, S::UPG_START);
      return;
    case MCU_UPG_START:
    case MCU_UPG_BL_START:
    case MCU2_UPG_START: {
      // Selects the log text only; the three start codes share the same transitions.
      const bool second = code == MCU2_UPG_START;
      // Any status other than ACK_READY counts as not ready here, whereas DataAck compares with
      // ACK_NOT_READY explicitly.
      if (ready) {
        host.Log(second ? "MCU2_UPG_START: ACK_READY\n\n" : "MCU_UPG_START: ACK_READY\n\n");
        host.CompareExchangeUpgradeStatus(S::UPG_START, S::BIN_DATA);
      } else {
        host.Log(second ? "MCU2_UPG_START: ACK_NOT_READY\n\n" : "MCU_UPG_START: ACK_NOT_READY\n\n");
        host.CompareExchangeUpgradeStatus(S::UPG_START, S::UPG_NOT_READY);
      }
      return;
    }
    case MCU_UPG_DATA:
      return DataAck(host, status, "MCU_UPG_DATA", "MCU !!!!! NOT_READY !!!!!!\n\n");
    case MCU_UPG_BL_DATA:
      return DataAck(host, status, "MCU_UPG_BL_DATA", "MCU !!!!! NOT_READY !!!!!!\n\n");
    case MCU2_UPG_DATA:
      return DataAck(host, status, "MCU2_UPG_DATA", "MCU2 !!!!! NOT_READY !!!!!!\n\n");
    case MCU_UPG_FINISH:
    case MCU_UPG_BL_FINISH:
    case MCU2_UPG_FINISH:
      // The finish acknowledgement is only logged; it moves no status.
      if (ready && host.GetUpgradeStatus() == S::UPG_FINISHED) {
        host.Log(code == MCU2_UPG_FINISH ? "MCU2 UPG_FINISH: ACK_READY\n\n"
                                         : "MCU UPG_FINISH: ACK_READY\n\n");
      }
      return;
    default:
      return;
  }
}

// The ranges include both ends, so a code lying between the named ones also counts as an upgrade
// code, and UpgradeAck ignores it if it has no case for it. New ordinary codes must therefore stay
// outside these ranges.
bool IsUpgradeCode(std::uint8_t code) {
  return (code >= MCU_UPG_ENTER && code <= MCU_UPG_FINISH) ||
         (code >= MCU_UPG_BL_ENTER && code <= MCU_UPG_BL_FINISH) ||
         (code >= MCU2_UPG_START && code <= MCU2_UPG_FINISH);
}

// Sends a single number without a record: the code travels in WPARAM and the value in LPARAM.
// Replies with several fields post a record instead and leave LPARAM at 0.
void PostMcuValue(DecoderHost& host, std::uint8_t code, platform::LPARAM value) {
  host.Post(DecoderTarget::Main, WM_READ_MCU_VALUE, code, value);
}

}  // namespace

void MCU_ack_process(DecoderHost& host, std::uint8_t length, std::span<const std::uint8_t> body) {
  if (ShortFrame(host, "MCU_ack_process", length, body)) return;
  const std::uint8_t code = body[0];
  const std::uint8_t op = body[1];
  // Bytes of body beyond the frame are cut off here: length 7 with a 10-byte body gives a p of 4
  // bytes. The later size checks rely on this.
  const auto p = body.subspan(2, static_cast<std::size_t>(length - 3));
  const bool update = op == OP_UPDATE;

  if (IsUpgradeCode(code)) {
    // Upgrade codes never reach the switch below; with an op other than OP_ACK they are dropped
    // silently.
    if (op == OP_ACK) UpgradeAck(host, code, p[0]);
    return;
  }
  switch (code) {
    case MCU_HANDSHAKE:
      return Handshake(host, length, op, p);
    case MCU_PASSWORD_CONTROL:
      // The order matters: every acknowledged answer is recorded whatever its value, and support
      // is switched off only when the host accepts the record and the value is 5.
      if (op == OP_ACK && host.RecordPasswordAnswer(p[0]) && p[0] == 5) {
        host.SetPasswordControlSupported(false);
      }
      return;
    case MCU_GET_DSPFLASH_VER: {
      if (!update) return;
      if (p.size() < 4) return DropReply(host, "MCU_ack_process", code, "payload too short");
      McuFlashVersionRecord r;
      // The four version bytes go into fields 4 to 7; the loop does not touch fields 0 to 3.
      for (int i = 0; i < 4; ++i)
        r.fields[static_cast<std::size_t>(4 + i)] = p[static_cast<std::size_t>(i)];
      host.Log(FormatLine("flashver = %02d%02d%02d%02d\n", p[0], p[1], p[2], p[3]));
      host.Post(DecoderTarget::Main, WM_READ_MCU_VALUE, code, 0, MakeRecord(r));
      return;
    }
    case MCU_GET_BOOTLOADER_VER:
      if (update) host.SetBootloaderVersion(p[0]);
      return;
    case MCU_PASSWORD_INFO: {
      if (!update) return;
      McuPasswordInfoRecord r;
      const std::size_t plen = p[0];
      // The payload is a length byte, the password, a second length byte and the remark. The extra
      // 1 makes sure the second length byte lies inside the frame before it is read.
      if (plen > r.password.size() || 1 + plen + 1 > p.size()) {
        return DropReply(host, "MCU_ack_process", code, "password length past the record or frame");
      }
      const std::size_t rlen = p[1 + plen];
      // With 8 payload bytes and a password of 3, the remark may have at most 8 - 2 - 3 = 3 bytes.
      // Both lengths are checked before anything is copied, so no partial record is posted.
      if (rlen > r.remark.size() || 2 + plen + rlen > p.size()) {
        return DropReply(host, "MCU_ack_process", code, "remark length past the record or frame");
      }
      r.password_length = static_cast<std::int32_t>(plen);
      std::copy_n(p.begin() + 1, plen, r.password.begin());
      r.remark_length = static_cast<std::int32_t>(rlen);
      std::copy_n(p.begin() + 2 + static_cast<std::ptrdiff_t>(plen), rlen, r.remark.begin());
      // Logs the lengths only, which keeps the password and the remark out of the log.
      host.Log(FormatLine("password info received (password length=%d, remark length=%d)\n",
                          r.password_length, r.remark_length));
      host.Post(DecoderTarget::Main, WM_READ_MCU_VALUE, code, 0, MakeRecord(r));
      return;
    }
    case MCU_GET_BT_VER: {
      if (!update) return;
      if (length < 7) {
        host.Log(FormatLine("MCU_GET_BT_VER ignore short response length=%d\n", length));
        return;
      }
      // Length 7 covers exactly the four bytes read here. The session is taken at decoding time,
      // so the record names the connection current at that moment.
      McuBtVersionRecord r{p[0], p[1], p[2], p[3], host.CurrentHidSession()};
      host.Log(FormatLine("MCU_GET_BT_VER valid=%d model=%d version=%d.%d session=%ld\n", r.valid,
                          r.model, r.version_major, r.version_minor, static_cast<long>(r.session)));
      host.Post(DecoderTarget::Main, WM_READ_MCU_VALUE, code, 0, MakeRecord(r));
      return;
    }
    case MCU_TEST_PIN: {
      if (!update) return;
      McuTestPinRecord r;
      const std::size_t n = p[0];
      // The count byte itself takes one place, so 5 data bytes need a payload of at least 6. A
      // count of 0 passes and posts a record with no data.
      if (n > r.data.size() || 1 + n > p.size()) {
        return DropReply(host, "MCU_ack_process", code, "length past the record or frame");
      }
      r.length = p[0];
      std::copy_n(p.begin() + 1, n, r.data.begin());
      host.Post(DecoderTarget::Main, WM_READ_MCU_VALUE, code, 0, MakeRecord(r));
      return;
    }
    case MCU_INIT:
      host.Log("MCU INIT\n");
      return;
    case MCU_POWEROFF_DELAY:
      if (!update) return;
      if (p.size() < 2) return DropReply(host, "MCU_ack_process", code, "payload too short");
      // High byte first: 0x01 0x2C is posted as 300.
      PostMcuValue(host, code, (p[0] << 8) | p[1]);
      return;
    case MCU_ACC:
      if (!update) return;
      host.Log(FormatLine("MCU_ACC OP=0x%x, delay = %d\n", op, static_cast<std::int8_t>(p[0])));
      // The byte is signed, so 0xFF is posted as -1, not 255.
      PostMcuValue(host, code, static_cast<std::int8_t>(p[0]));
      return;
    case MCU_PING:
      if (!update) return;
      host.Log("\nMCU_PING\n");
      host.Log("\n post WM_READ_MCU_VALUE + MCU_PING\n");
      // Changed before the post, so a receiver that asks for the mode while handling the message
      // does not see the old one.
      host.SetApplicationMode(false);
      PostMcuValue(host, code, 0);
      return;
    case MCU_USB_POWER:
      if (!update) return;
      host.Log(FormatLine("MCU_USB_POWER_PIN OP=0x%x, usb option = %d\n", op,
                          static_cast<std::int8_t>(p[0])));
      PostMcuValue(host, code, static_cast<std::int8_t>(p[0]));
      return;
    case MCU_REMOUT_DELAY:
      if (!update) return;
      host.Log(FormatLine("MCU_REM_OUT_DELAY OP=0x%x, delay = %d\n", op,
                          static_cast<std::int8_t>(p[0])));
      PostMcuValue(host, code, static_cast<std::int8_t>(p[0]));
      return;
    // Known codes that need no action; listing them keeps them out of the unsupported-message log
    // line.
    case MCU_GPIO_WRITE:
    case MCU_GPIO_READ:
    case MCU_UART_TEST:
    case MCU_GET_SW_VER:
    case MCU_PC_CONNECT:
    case MCU_REBOOT:
    case MCU_FACTORY_RESET:
      return;
    default:
      host.Log("!!! NOT SUPPORT MSG\n");
      return;
  }
}

void KTV_ack_process(DecoderHost& host, std::uint8_t length, std::span<const std::uint8_t> body) {
  if (ShortFrame(host, "KTV_ack_process", length, body)) return;
  const std::uint8_t code = body[0];
  const std::uint8_t op = body[1];
  const auto p = body.subspan(2, static_cast<std::size_t>(length - 3));
  // The log lines show the first payload bytes; bytes past the frame read 0.
  auto at = [&](std::size_t i) -> int { return i < p.size() ? p[i] : 0; };
  // Tested before the op, so a code outside the range is logged whatever its op, while a known
  // code with an op other than OP_UPDATE is ignored quietly.
  if (code < KTV_MIC_VOLUME || code > KTV_TREBLE_GAIN) {
    host.Log("!!! NOT SUPPORT MSG\n");
    return;
  }
  if (op != OP_UPDATE) return;
  platform::LPARAM value = 0;
  switch (code) {
    case KTV_ECHO_DELAY:
      if (p.size() < 2) return DropReply(host, "KTV_ack_process", code, "payload too short");
      // High byte first: 0x01 0xF4 gives 500.
      value = (p[0] << 8) | p[1];
      host.Log(FormatLine("KTV ECHO_DELAY OP=0x%x, scene=%d, src = %d, delay=%d\n", op, at(0),
                          at(1), at(3)));
      break;
    case KTV_BASS_GAIN:
      // Gains are signed: 0xFA is -6. Reading the byte as unsigned would turn a cut into a large
      // boost.
      value = static_cast<std::int8_t>(p[0]);
      host.Log(FormatLine("KTV_BASS_GAIN  low freq gain=%d\n", static_cast<int>(value)));
      break;
    case KTV_TREBLE_GAIN:
      value = static_cast<std::int8_t>(p[0]);
      host.Log(FormatLine("KTV_TREBLE_GAIN treble gain=%d\n", static_cast<int>(value)));
      break;
    default: {
      value = p[0];
      const int a = at(0), b = at(1), c = at(2);
      std::string line;
      switch (code) {
        case KTV_MIC_VOLUME:
          line = FormatLine("KTV MIC VOL OP=0x%x, scene=%d, src = %d, mic vol=%d\n", op, a, b, c);
          break;
        case KTV_MUSIC_VOLUME:
          line =
              FormatLine("KTV MUSIC_VOL OP=0x%x, scene=%d, src = %d, music vol=%d\n", op, a, b, c);
          break;
        case KTV_HOWLING:
          line = FormatLine("KTV HOWLING OP=0x%x, scene=%d, src = %d, howling=%d\n", op, a, b, c);
          break;
        case KTV_ECHO_LEVEL:
          line = FormatLine("KTV ECHO LEVEL OP=0x%x, scene=%d, src = %d, level=%d\n", op, a, b, c);
          break;
        case KTV_REVERB_LEVEL:
          line = FormatLine("KTV REVERB_LEVEL OP=0x%x, scene=%d, src = %d, REVERB_LEVEL=%d\n", op,
                            a, b, c);
          break;
        case KTV_REVERB_TIME:
          line = FormatLine("KTV REVERB_TIME OP=0x%x, scene=%d, src = %d, time=%d\n", op, a, b, c);
          break;
        // The range check and the outer cases leave few codes for this branch; a code added inside
        // the range without its own case would be logged as a voice change.
        default:
          line =
              FormatLine("KTV VOICE_CHANGER OP=0x%x, scene=%d, src = %d, voice=%d\n", op, a, b, c);
          break;
      }
      host.Log(line);
      break;
    }
  }
  // Shared by all codes that got this far; the rejected ones have returned, so a value is posted
  // only after it has been decoded.
  host.Post(DecoderTarget::Main, WM_READ_KTV_VALUE, code, value);
}

void flash_ack_process(DecoderHost& host, std::uint8_t length, std::span<const std::uint8_t> body) {
  if (ShortFrame(host, "flash_ack_process", length, body)) return;
  const std::uint8_t code = body[0];
  const std::uint8_t op = body[1];
  const auto p = body.subspan(2, static_cast<std::size_t>(length - 3));
  const bool ack = op == OP_ACK;
  const bool update = op == OP_UPDATE;
  // Can be read before the op is known because ShortFrame guarantees the byte. It is a status only
  // in acknowledgements; in updates the same byte is ordinary payload.
  const std::uint8_t status = p[0];

  switch (code) {
    case FLASH_CHIP_ERASE:
    case FLASH_PROGRAM_START: {
      if (!ack) return;
      const bool erase = code == FLASH_CHIP_ERASE;
      // A ready acknowledgement counts only while the upgrade is starting; a
      // busy one is always logged (the exchange then does nothing).
      if (status == ACK_READY && host.GetUpgradeStatus() == S::UPG_START) {
        host.Log(erase ? "FLASH CHIP ERASE: ACK_READY\n\n" : "FLASH UPG_START: ACK_READY\n\n");
        // After an erase the status waits at UPG_ERASED until the MCU_UPG_ENTER acknowledgement
        // returns it to UPG_START; a program start goes straight on to BIN_DATA.
        host.CompareExchangeUpgradeStatus(S::UPG_START, erase ? S::UPG_ERASED : S::BIN_DATA);
      } else if (status == ACK_NOT_READY) {
        host.Log(erase ? "FLASH CHIP ERASE: ACK_NOT_READY\n\n"
                       : "FLASH UPG_START: ACK_NOT_READY\n\n");
        host.CompareExchangeUpgradeStatus(S::UPG_START, S::UPG_NOT_READY);
      }
      return;
    }
    case FLASH_PROGRAM:
      if (ack) DataAck(host, status, "FLASH_PROGRAM", "!!!!! NOT_READY !!!!!!\n\n");
      return;
    case FLASH_PROGRAM_FINISH:
      if (ack && status == ACK_READY && host.GetUpgradeStatus() == S::UPG_FINISHED) {
        host.Log("UPG_FINISH: ACK_READY\n");
      }
      return;
    case FLASH_SCENE_SAVE:
    case FLASH_SCENE_DELETE: {
      if (!ack || status != ACK_READY) return;
      if (p.size() < 2) return DropReply(host, "flash_ack_process", code, "payload too short");
      // The scene number follows the status byte, hence p[1]. Zero is accepted here, unlike in
      // FLASH_SCENE_NAME.
      if (p[1] > kMaxSceneNumber)
        return DropReply(host, "flash_ack_process", code, "scene past the stored scenes");
      host.Post(DecoderTarget::Scene,
                code == FLASH_SCENE_SAVE ? WM_SAVE_SENCE : WM_DELETE_SCENE_ACK, p[1],
                host.CurrentHidSession());
      return;
    }
    case FLASH_SCENE_READ:
      return;
    case FLASH_SCENE_NAME: {
      if (!update) return;
      // One slot byte plus a 16-byte name make 17.
      if (p.size() < 17) return DropReply(host, "flash_ack_process", code, "payload too short");
      if (p[0] < 1 || p[0] > kMaxSceneNumber) {
        return DropReply(host, "flash_ack_process", code, "slot past the stored scenes");
      }
      SceneNameRecord r;
      // Slots count from 1 on the wire and from 0 in the record, so slot 1 becomes index 0; the
      // check above rules out -1.
      r.scene_index = p[0] - 1;
      std::copy_n(p.begin() + 1, 16, r.name.begin());
      std::string line = FormatLine("scene_name->index(%d), name -->> ", r.scene_index);
      for (std::uint8_t b : r.name) line += FormatLine("0x%02x, ", b);
      line += "\n";
      // Logged before the erased-slot test, so the log shows the bytes as received, including a
      // run of 0xFF.
      host.Log(line);
      if (std::all_of(r.name.begin(), r.name.end(), [](std::uint8_t b) { return b == 0xFF; })) {
        r.name.fill(0);  // an erased slot
      }
      // The main window gets the reply code in WPARAM with this message, while the scene window
      // gets a scene number there, so the two receivers must not share a handler unchanged.
      host.Post(DecoderTarget::Main, WM_SAVE_SENCE, FLASH_SCENE_NAME, 0, MakeRecord(r));
      return;
    }
    case FLASH_SCENE_ID:
      if (!update) return;
      if (p[0] > kMaxSceneNumber)
        return DropReply(host, "flash_ack_process", code, "scene past the stored scenes");
      host.Log(FormatLine("FLASH_SCENE_ID current scene id = %d\n", p[0]));
      host.Post(DecoderTarget::Scene, WM_CUR_SCENE_ID, FLASH_SCENE_ID, p[0]);
      return;
    case FLASH_SCENE_VALID: {
      if (!update) return;
      if (p.size() < 2) return DropReply(host, "flash_ack_process", code, "payload too short");
      // High byte first: 0x01 0x03 gives 259.
      SceneValidRecord r{(p[0] << 8) | p[1]};
      host.Log(FormatLine("FLASH_SCENE_VALID valid scene = %d\n", r.valid_mask));
      host.Post(DecoderTarget::Main, WM_SAVE_SENCE, FLASH_SCENE_VALID, 0, MakeRecord(r));
      return;
    }
    default:
      host.Log("!!! NOT SUPPORT MSG\n");
      return;
  }
}

// Passes length and body on unchanged and leaves their validation to the chosen decoder. A group
// without a case is ignored without a log line.
void DecodeFrame(DecoderHost& host, std::uint8_t length, std::uint8_t group_code,
                 std::span<const std::uint8_t> body) {
  switch (group_code) {
    case group::DSP:
      return dsp_ack_process(host, length, body);
    case group::FLASH:
      return flash_ack_process(host, length, body);
    case group::MCU:
      return MCU_ack_process(host, length, body);
    case group::KTV:
      return KTV_ack_process(host, length, body);
    default:
      return;
  }
}

}  // namespace velmox::device
