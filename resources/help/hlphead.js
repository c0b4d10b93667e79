// The bar of links at the top of every help page. A page reads well without it: each page
// also links to the contents in its own text.
(function () {
  var pages = [
    ["index.html", "Contents"],
    ["introduction.html", "Introduction"],
    ["installation.html", "Installation"],
    ["general.html", "General"],
    ["live.html", "Live"],
    ["recordings.html", "Recordings"],
    ["other.html", "Other"],
    ["source.html", "Stream Input"],
    ["routing.html", "Routing"]
  ];
  var here = location.pathname.substring(location.pathname.lastIndexOf("/") + 1);
  var bar = document.createElement("div");
  bar.className = "helpnav";
  for (var i = 0; i < pages.length; i++) {
    var item;
    if (pages[i][0] === here) {
      item = document.createElement("strong");
    } else {
      item = document.createElement("a");
      item.href = pages[i][0];
    }
    item.appendChild(document.createTextNode(pages[i][1]));
    bar.appendChild(item);
    bar.appendChild(document.createTextNode(" "));
  }
  var body = document.body;
  body.insertBefore(bar, body.firstChild);
})();
