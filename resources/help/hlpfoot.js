// The line at the foot of every help page: the way back to the contents and the version the
// pages describe.
(function () {
  var foot = document.createElement("div");
  foot.className = "helpfoot";
  var back = document.createElement("a");
  back.href = "index.html";
  back.appendChild(document.createTextNode("Back to the contents"));
  foot.appendChild(back);
  foot.appendChild(document.createTextNode(" \u00b7 Aircaster v 1.01 help"));
  document.body.appendChild(foot);
})();
