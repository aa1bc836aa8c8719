# Makes the Talvora Compact description from Talvora's: the same pages and images, with the
# installer shown as the single page.
#   cmake -DIN=Talvora/config.xml -DOUT=TalvoraCompact.xml -P derive.cmake
file(READ ${IN} text)
set(off "<singlePageMode value=\"false\"/>")
string(FIND "${text}" "${off}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${IN} has no ${off} to switch on")
endif()
string(REPLACE "${off}" "<singlePageMode value=\"true\"/>" text "${text}")
string(REPLACE "Talvora, the built-in theme:" "Talvora Compact, Talvora in single-page mode:"
       text "${text}")
file(WRITE ${OUT} "${text}")
