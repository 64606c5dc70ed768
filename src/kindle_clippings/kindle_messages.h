// The fixed message texts of a refused or failed read, in one table. They reach
// the page unchanged as the rejected value of `read_kindle_clippings_file`.
#pragma once

#include <string>
#include <string_view>

namespace orvanel::kindle_clippings {

inline constexpr std::string_view kMessageNotClippingsName =
    "只允许自动读取 Kindle My Clippings.txt 文件";
inline constexpr std::string_view kMessageNotDiscovered =
    "只允许读取自动扫描到的 Kindle My Clippings.txt 文件";
inline constexpr std::string_view kMessageNotRegularFile =
    "只允许读取 Kindle My Clippings.txt 文件";
inline constexpr std::string_view kMessageTooLarge =
    "Kindle 笔记文件超过 25 MB 限制，请手动选择更小的文件";
inline constexpr std::string_view kMessageReadFailedPrefix = "读取 Kindle 笔记文件失败: ";

// kMessageReadFailedPrefix followed by framework::os_error_text.
std::string read_failed_message(int error_number);
// kMessageReadFailedPrefix followed by "out of memory".
std::string out_of_memory_message();

}  // namespace orvanel::kindle_clippings
