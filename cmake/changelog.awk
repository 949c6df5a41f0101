# Writes NEWS.md as a Debian changelog, the form a native package's
# changelog.gz takes: an entry per "## VERSION (YYYY-MM-DD)" heading, a "*"
# item per bullet or paragraph, the Markdown marks dropped.
#   awk -v maintainer='Name <address>' -v output=changelog -f changelog.awk NEWS.md

# RFC 5322's form of the date, at noon, as NEWS gives no time of day.
function debian_date(iso,    part, y, m, d, weekday) {
  split(iso, part, "-")
  y = part[1] + 0; m = part[2] + 0; d = part[3] + 0
  # Sakamoto's day of the week, 0 for Sunday.
  if (m < 3) y -= 1
  weekday = (y + int(y / 4) - int(y / 100) + int(y / 400) + substr("032503514624", m, 1) + d) % 7
  return sprintf("%s, %02d %s %d 12:00:00 +0000", substr("SunMonTueWedThuFriSat", 3 * weekday + 1, 3),
                 d, substr("JanFebMarAprMayJunJulAugSepOctNovDec", 3 * m - 2, 3), part[1])
}

{ gsub(/\*\*|`/, "") }

/^## [^ ]+ \([0-9]+-[0-9]+-[0-9]+\)$/ {
  if (trailer != "") printf "\n%s\n\n", trailer > output
  date = $3
  gsub(/[()]/, "", date)
  printf "mirrorsort (%s) unstable; urgency=medium\n\n", $2 > output
  trailer = " -- " maintainer "  " debian_date(date)
  in_item = 0
  next
}

# Before the first version's heading, only the title.
trailer == "" || /^[ \t]*$/ { in_item = 0; next }

!in_item || /^- / {
  sub(/^- /, "")
  printf "  * %s\n", $0 > output
  in_item = 1
  next
}

{
  sub(/^[ \t]+/, "")
  printf "    %s\n", $0 > output
}

END { if (trailer != "") printf "\n%s\n", trailer > output }
