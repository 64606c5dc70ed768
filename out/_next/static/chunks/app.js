// Marks that a script file from the embedded table ran.
document.body.dataset.scriptFileRan = "yes";
var statusLine = document.getElementById("status");
if (statusLine) statusLine.textContent = "scripts ran";
