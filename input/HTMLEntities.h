#pragma once

#include <QString>

namespace plovik::HTMLEntities {

// The text with the character entities of HTML attribute values decoded: &amp; &apos; &quot;
// &lt; &gt; and numeric ones (&#65; &#x41;, the ";" optional), names matched without regard to
// case. A malformed numeric entity stays as written and is logged as a warning. Text without
// "&" is handed back as it is (the same shared string).
QString stringByDecodingXMLEntities(const QString& text);

} // namespace plovik::HTMLEntities
