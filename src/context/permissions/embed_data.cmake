# Writes a C++ source that holds the permission data files as string views.
# Inputs: OUTPUT, CATALOGUES, CAPABILITY, PERMISSIONS (a ;-list of files).
function(read_checked path out_var)
  file(READ "${path}" content)
  string(FIND "${content}" ")ovjson\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} contains the raw-string delimiter")
  endif()
  set(${out_var} "${content}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" PERMISSIONS "${PERMISSIONS}")
read_checked("${CATALOGUES}" catalogues)
read_checked("${CAPABILITY}" capability)
set(permission_items "")
foreach(path IN LISTS PERMISSIONS)
  read_checked("${path}" content)
  string(APPEND permission_items "    R\"ovjson(${content})ovjson\",\n")
endforeach()
list(LENGTH PERMISSIONS permission_count)

set(source "// Generated from the permission data files; do not edit.
#include \"context/permissions/permission_data.h\"

namespace orvanel::context::permission_data {

const std::string_view kCatalogues = R\"ovjson(${catalogues})ovjson\";

const std::string_view kDefaultCapability = R\"ovjson(${capability})ovjson\";

namespace {
const std::string_view kPermissionTexts[] = {
${permission_items}};
}  // namespace

const std::span<const std::string_view> kAppPermissions(kPermissionTexts, ${permission_count});

}  // namespace orvanel::context::permission_data
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
