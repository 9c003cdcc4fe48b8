// PSTableView: the table of a settings list. It is the plain UIKit table: a
// row reload builds the reloaded cells during the call, as on the phone, so a
// reload asked for while a value changes shows what is stored at that moment.
#include "Registration.h"
#include "UIKit/UIKit.h"
#include "UIKit/UITableView.h"
#include "objc/define.h"

struct PSTableView : UITableView {};

namespace preferences::detail {

void registerTableView() { objc::ClassBuilder<PSTableView>("PSTableView", "UITableView").registerClass(); }

}  // namespace preferences::detail
