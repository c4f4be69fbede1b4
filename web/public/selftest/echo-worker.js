// Starts only as a module worker whose imports are served as JavaScript, which is what it checks.
import { reply } from "./echo-reply.js";

self.onmessage = (event) => {
  self.postMessage(reply(event.data));
};
