/*
 * Names the four-character chunk tags and the data mask of the firmware image format. Each tag is
 * built by RIFFTag from its text.
 */
#pragma once

#include "RIFFTag.h"

#include <cstdint>

// Chunk tags and constants of the firmware image format.
constexpr uint32_t TAG_KUP_FORM = RIFFTag("kup1");
constexpr uint32_t TAG_KUP_ROOT = RIFFTag("kupt");
// Under the "kup1" form sit "head" and "body". "body" holds one "imag" per image, each made of
// "pobs" and "mbpv". "mbpv" holds one "mblk" per memory block, whose leaves are "dadr", "dtsz",
// "fbsz", "buff" and "chsm".
constexpr uint32_t TAG_HEADER = RIFFTag("head");
constexpr uint32_t TAG_BODY = RIFFTag("body");
constexpr uint32_t TAG_IMAGE = RIFFTag("imag");
constexpr uint32_t TAG_BOOT_LOADER_IMAGE = RIFFTag("pobs");
constexpr uint32_t TAG_MEMORY_BLOCK_PTR_VEC = RIFFTag("mbpv");
constexpr uint32_t TAG_MEMORY_BLOCK = RIFFTag("mblk");
constexpr uint32_t TAG_DEST_ADDRESS = RIFFTag("dadr");
constexpr uint32_t TAG_DATA_SIZE = RIFFTag("dtsz");
constexpr uint32_t TAG_FILE_BUFFER_SIZE = RIFFTag("fbsz");
constexpr uint32_t TAG_BUFFER = RIFFTag("buff");
constexpr uint32_t TAG_CHECKSUM = RIFFTag("chsm");
constexpr uint32_t TAG_SIZE = RIFFTag("size");

// Header leaves, one per CKUPHeader field. Other tags inside "head" are skipped.
constexpr uint32_t TAG_VERSION = RIFFTag("vers");
constexpr uint32_t TAG_CBRA = RIFFTag("cbra");
constexpr uint32_t TAG_YEAR = RIFFTag("year");
constexpr uint32_t TAG_MONTH = RIFFTag("mnth");
constexpr uint32_t TAG_DAY = RIFFTag("mday");
constexpr uint32_t TAG_HOUR = RIFFTag("hour");
constexpr uint32_t TAG_MINUTE = RIFFTag("minu");
constexpr uint32_t TAG_SECOND = RIFFTag("secd");
constexpr uint32_t TAG_TNAME = RIFFTag("tnam");
constexpr uint32_t TAG_MANUFACTURER_ID = RIFFTag("smid");
constexpr uint32_t TAG_FAMILY_CODE_MS = RIFFTag("fcms");
constexpr uint32_t TAG_FAMILY_CODE_LS = RIFFTag("fcls");
constexpr uint32_t TAG_MEMBER_CODE_MS = RIFFTag("fmcm");
constexpr uint32_t TAG_MEMBER_CODE_LS = RIFFTag("fmcl");
constexpr uint32_t TAG_OS_BUILD = RIFFTag("osb#");
constexpr uint32_t TAG_OS_VERSION = RIFFTag("osvn");
constexpr uint32_t TAG_IMAGE_COUNT = RIFFTag("imct");
constexpr uint32_t TAG_INCLUDES_BOOT_LOADER = RIFFTag("inbl");
constexpr uint32_t TAG_BOOT_LOADER_VERSION = RIFFTag("blvn");
constexpr uint32_t TAG_FORCE_BOOT_LOADER = RIFFTag("fblr");

// Every byte of a "buff" chunk is stored combined with this by exclusive-or.
constexpr uint8_t kKUPDataMask = 0x5A;
