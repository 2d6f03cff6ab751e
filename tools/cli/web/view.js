// The page of `tavelin view`: draws the newest snapshot the tool streams (server-sent
// events on /events) with three.js, at display rate, and lists the sources and the
// chosen joint's pose in the side panel. Positions arrive in the caller's convention;
// one matrix per convention (its axes, handedness and unit) places them in the scene,
// so the performer stands upright in any convention and the axes show its labels.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const AVATAR_COLOURS = [0x4fc3f7, 0xffb74d, 0x81c784, 0xe57373, 0xba68c8, 0xfff176];
  // With no message for this long the tool is gone or stuck (it sends four a second
  // even when the host is silent).
  const LOST_AFTER_MS = 3000;

  let latest = null; // newest snapshot received
  let applied = null; // the snapshot on screen
  let paused = false;
  let connected = false;
  let messages = 0;
  let lastMessageAt = 0;
  let status = 'connecting';

  // Columns: where the convention's X, Y and Z axes point in the scene (three.js: Y up,
  // right-handed, metres), scaled by the convention's unit.
  function conventionMatrix(c) {
    const index = { X: 0, Y: 1, Z: 2 };
    const columns = [null, null, null];
    columns[index[c.up]] = new THREE.Vector3(0, c.upSign, 0);
    columns[index[c.front]] = new THREE.Vector3(0, 0, c.frontSign);
    const third = [0, 1, 2].find((i) => columns[i] === null);
    columns[third] = new THREE.Vector3(1, 0, 0);
    const basis = new THREE.Matrix4().makeBasis(columns[0], columns[1], columns[2]);
    if (Math.sign(basis.determinant()) !== (c.handedness === 'left' ? -1 : 1)) {
      columns[third].set(-1, 0, 0);
      basis.makeBasis(columns[0], columns[1], columns[2]);
    }
    const scale = unitScale(c);
    return basis.multiply(new THREE.Matrix4().makeScale(scale, scale, scale));
  }

  function unitScale(c) { return c.unit === 'cm' ? 0.01 : 1; }
  function conventionKey(c) { return [c.up, c.upSign, c.front, c.frontSign, c.handedness, c.unit].join(' '); }
  function describeConvention(c) {
    return (c.upSign < 0 ? '-' : '+') + c.up + ' up, front ' + (c.frontSign < 0 ? '-' : '+') + c.front + ', ' +
      c.handedness + '-handed, ' + (c.unit === 'cm' ? 'centimetres' : 'metres') + ' (preset ' + c.preset + ')';
  }

  // ---- scene ---------------------------------------------------------------------------

  const container = $('scene');
  const overlay = document.createElement('div');
  overlay.className = 'overlay';
  container.appendChild(overlay);

  let renderer = null;
  try {
    renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    renderer.setClearColor(0x1e2227);
    container.appendChild(renderer.domElement);
  } catch (error) {
    renderer = null;
    console.warn('tavelin view: no WebGL, the scene is not drawn: ' + error);
  }
  const labels = new THREE.CSS2DRenderer();
  labels.domElement.style.position = 'absolute';
  labels.domElement.style.top = '0';
  labels.domElement.style.pointerEvents = 'none';
  container.appendChild(labels.domElement);

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(45, 1, 0.01, 500);
  camera.position.set(1.2, 2.0, 5.5);
  const controls = new THREE.OrbitControls(camera, renderer ? renderer.domElement : container);
  controls.target.set(0, 0.9, 0);
  controls.update();
  scene.add(new THREE.GridHelper(10, 20, 0x5a6674, 0x343b44));

  // Everything in the caller's convention lives under `world`, whose matrix is the
  // convention's.
  const world = new THREE.Group();
  world.matrixAutoUpdate = false;
  scene.add(world);
  let worldKey = null;
  let axes = null;
  // The hub's items come as the hub sent them, never converted: in the host's convention.
  const HOST_CONVENTION = { up: 'Y', upSign: 1, front: 'Z', frontSign: 1, handedness: 'right', unit: 'cm' };
  const hostWorld = new THREE.Group();
  hostWorld.matrixAutoUpdate = false;
  hostWorld.matrix.copy(conventionMatrix(HOST_CONVENTION));
  scene.add(hostWorld);

  function label(text, className) {
    const element = document.createElement('div');
    element.className = 'label' + (className ? ' ' + className : '');
    element.textContent = text;
    return new THREE.CSS2DObject(element);
  }

  function setConvention(c) {
    const key = conventionKey(c);
    if (key === worldKey) return;
    worldKey = key;
    world.matrix.copy(conventionMatrix(c));
    world.matrixWorldNeedsUpdate = true;
    if (axes) world.remove(axes);
    axes = new THREE.Group();
    const length = 1 / unitScale(c); // one metre in the convention's unit
    const colours = [0xef5350, 0x66bb6a, 0x42a5f5];
    ['X', 'Y', 'Z'].forEach((name, i) => {
      const tip = new THREE.Vector3();
      tip.setComponent(i, length);
      const geometry = new THREE.BufferGeometry().setFromPoints([new THREE.Vector3(), tip]);
      axes.add(new THREE.Line(geometry, new THREE.LineBasicMaterial({ color: colours[i] })));
      const text = label('+' + name, 'axis');
      text.element.style.color = '#' + colours[i].toString(16).padStart(6, '0');
      text.position.copy(tip.multiplyScalar(1.08));
      axes.add(text);
    });
    world.add(axes);
    $('convention').textContent = describeConvention(c);
  }

  // One skeleton per avatar index: bones as lines, joints as points, the name above.
  const avatars = new Map();

  function avatarObject(index, jointCount) {
    let avatar = avatars.get(index);
    if (avatar && avatar.jointCount === jointCount) return avatar;
    if (avatar) world.remove(avatar.group);
    const colour = AVATAR_COLOURS[index % AVATAR_COLOURS.length];
    const group = new THREE.Group();
    const bones = new THREE.BufferGeometry();
    bones.setAttribute('position', new THREE.BufferAttribute(new Float32Array(jointCount * 6), 3));
    const joints = new THREE.BufferGeometry();
    joints.setAttribute('position', new THREE.BufferAttribute(new Float32Array(jointCount * 3), 3));
    const boneLines = new THREE.LineSegments(bones, new THREE.LineBasicMaterial({ color: colour }));
    const jointPoints = new THREE.Points(joints, new THREE.PointsMaterial({ color: 0xffffff, size: 5, sizeAttenuation: false }));
    boneLines.frustumCulled = false;
    jointPoints.frustumCulled = false;
    const name = label('');
    group.add(boneLines, jointPoints, name);
    world.add(group);
    avatar = { group, bones, joints, name, jointCount };
    avatars.set(index, avatar);
    return avatar;
  }

  function upVector(c) {
    const v = new THREE.Vector3();
    v.setComponent({ X: 0, Y: 1, Z: 2 }[c.up], c.upSign);
    return v;
  }

  function drawAvatar(data, c) {
    const avatar = avatarObject(data.index, data.joints.length);
    const bones = avatar.bones.attributes.position.array;
    const joints = avatar.joints.attributes.position.array;
    const up = upVector(c);
    let top = null, topHeight = -Infinity, segments = 0;
    data.joints.forEach((joint, i) => {
      if (!joint.p) return;
      joints.set(joint.p, i * 3);
      const height = new THREE.Vector3().fromArray(joint.p).dot(up);
      if (height > topHeight) { topHeight = height; top = joint.p; }
      const parent = joint.parent >= 0 ? data.joints[joint.parent] : null;
      if (parent && parent.p) {
        bones.set(parent.p, segments * 6);
        bones.set(joint.p, segments * 6 + 3);
        segments += 1;
      }
    });
    avatar.bones.setDrawRange(0, segments * 2);
    avatar.bones.attributes.position.needsUpdate = true;
    avatar.joints.attributes.position.needsUpdate = true;
    avatar.joints.computeBoundingSphere();
    avatar.name.element.textContent = data.name || 'avatar ' + data.index;
    if (top) avatar.name.position.fromArray(top).addScaledVector(up, 0.25 / unitScale(c));
    avatar.seen = true;
  }

  // Rigid bodies and tracked devices: small axes with their names, by name.
  const frames = new Map();

  function drawFrame(key, data, c, parent) {
    let frame = frames.get(key);
    if (!frame) {
      frame = new THREE.Group();
      frame.add(new THREE.AxesHelper(1));
      frame.label = label(data.name, 'small');
      frame.add(frame.label);
      parent.add(frame);
      frames.set(key, frame);
    }
    frame.visible = !!data.p;
    if (!data.p) return;
    frame.scale.setScalar(0.12 / unitScale(c));
    frame.position.fromArray(data.p);
    if (data.q) frame.quaternion.set(data.q[0], data.q[1], data.q[2], data.q[3]).normalize();
    frame.seen = true;
  }

  const markerGeometry = new THREE.BufferGeometry();
  const markers = new THREE.Points(markerGeometry, new THREE.PointsMaterial({ color: 0xffd54f, size: 6, sizeAttenuation: false }));
  markers.frustumCulled = false;
  hostWorld.add(markers);

  // The first time avatars show up, the camera turns to them; after that it is the
  // user's to move.
  let framed = false;

  function frameAvatars(state) {
    const centre = new THREE.Vector3();
    let count = 0;
    state.avatars.forEach((avatar) => avatar.joints.forEach((joint) => {
      if (!joint.p) return;
      centre.add(new THREE.Vector3().fromArray(joint.p).applyMatrix4(world.matrix));
      count += 1;
    }));
    if (count === 0) return;
    centre.divideScalar(count);
    controls.target.copy(centre);
    camera.position.set(centre.x + 1.5, centre.y + 2.2, centre.z + 6.5);
    controls.update();
    framed = true;
  }

  function drawScene(state) {
    const c = state.convention;
    setConvention(c);
    if (!framed) frameAvatars(state);
    avatars.forEach((avatar) => { avatar.seen = false; });
    frames.forEach((frame) => { frame.seen = false; });
    state.avatars.forEach((avatar) => drawAvatar(avatar, c));
    state.avatars.forEach((avatar) => avatar.rigidBodies.forEach((body) =>
      drawFrame('avatar ' + avatar.index + ' ' + body.name, body, c, world)));
    state.trackers.forEach((tracker) => drawFrame('tracker ' + tracker.name, tracker, c, world));
    state.hubRigidBodies.forEach((body) => drawFrame('hub ' + body.name, body, HOST_CONVENTION, hostWorld));
    avatars.forEach((avatar, index) => {
      if (!avatar.seen) { world.remove(avatar.group); avatars.delete(index); }
    });
    frames.forEach((frame, key) => {
      if (!frame.seen) { frame.parent.remove(frame); frames.delete(key); }
    });
    const points = new Float32Array(state.markers.length * 3);
    state.markers.forEach((marker, i) => points.set(marker.p, i * 3));
    markerGeometry.setAttribute('position', new THREE.BufferAttribute(points, 3));
  }

  // ---- panel ---------------------------------------------------------------------------

  const format = (values, digits) => (values ? '(' + values.map((v) => v.toFixed(digits)).join(', ') + ')' : '-');

  function drawSources(state) {
    const body = $('sources').tBodies[0];
    const rows = state.sources.map((s) => [s.source, s.name, s.rate.toFixed(1), s.frames, s.gaps, s.time || '-']);
    while (body.rows.length > rows.length) body.deleteRow(-1);
    rows.forEach((cells, r) => {
      const row = body.rows[r] || body.insertRow();
      while (row.cells.length < cells.length) row.insertCell();
      cells.forEach((text, i) => { row.cells[i].textContent = String(text); });
    });
    $('last-error').textContent = state.lastError ? state.lastError.code + ' (' + state.lastError.text + ')' : 'none';
    const r = state.received;
    $('received').textContent = r
      ? r.bytesReceived + ' bytes, ' + r.bytesSkipped + ' skipped; frames: skeleton ' + r.skeletonFrames +
        ', calc ' + r.calcFrames + ', tracker ' + r.trackerFrames + ', hub ' + r.hubFrames + '; json ' +
        r.jsonMessages + ', malformed ' + r.malformedMessages + '; over the avatar limit ' + r.sourceLimitDrops
      : '-';
    $('hint').textContent = state.hint || '';
  }

  let jointOptionsKey = '';

  function drawJoint(state) {
    const select = $('joint');
    const options = [];
    state.avatars.forEach((avatar) => avatar.joints.forEach((joint) =>
      options.push({ value: avatar.index + ':' + joint.name, text: (avatar.name || 'avatar ' + avatar.index) + ' / ' + joint.name })));
    const key = options.map((o) => o.value).join('|');
    if (key !== jointOptionsKey) {
      const chosen = select.value;
      select.textContent = '';
      options.forEach((o) => select.add(new Option(o.text, o.value)));
      if (options.some((o) => o.value === chosen)) select.value = chosen;
      jointOptionsKey = key;
    }
    const [index, name] = (select.value || ':').split(/:(.*)/s);
    const avatar = state.avatars.find((a) => String(a.index) === index);
    const joint = avatar && avatar.joints.find((j) => j.name === name);
    $('local-position').textContent = format(joint && joint.lp, 3);
    $('local-rotation').textContent = format(joint && joint.lq, 4);
    $('global-position').textContent = format(joint && joint.p, 3);
    $('global-rotation').textContent = format(joint && joint.q, 4);
  }

  function drawStatus() {
    const state = latest;
    if (!connected || (lastMessageAt && Date.now() - lastMessageAt > LOST_AFTER_MS)) status = lastMessageAt ? 'lost' : 'connecting';
    else status = state ? state.state : 'connecting';
    const texts = {
      connecting: 'Connecting to tavelin…',
      lost: 'Connection to tavelin lost: is it still running?',
      waiting: 'Waiting for the host: nothing received yet',
      receiving: 'Receiving',
      stopped: 'Stream stopped: nothing received for ' + (state ? state.quiet.toFixed(0) : '?') + ' s',
      ended: 'Recording ended',
    };
    const element = $('status');
    element.className = 'status ' + status;
    element.textContent = texts[status] + (paused ? ' (paused)' : '');
    const alarming = status === 'lost' || status === 'stopped' || status === 'ended';
    overlay.style.display = alarming ? 'block' : 'none';
    overlay.textContent = texts[status];
  }

  $('pause').addEventListener('click', () => {
    paused = !paused;
    $('pause').textContent = paused ? 'Resume' : 'Pause';
    drawStatus();
  });
  $('joint').addEventListener('change', () => { if (applied) drawJoint(applied); });

  // ---- stream and loop -----------------------------------------------------------------

  function connect() {
    const events = new EventSource('events');
    events.onopen = () => { connected = true; };
    events.onmessage = (message) => {
      latest = JSON.parse(message.data);
      messages += 1;
      lastMessageAt = Date.now();
      connected = true;
    };
    events.onerror = () => { connected = events.readyState === EventSource.OPEN; };
  }

  function resize() {
    const width = container.clientWidth, height = container.clientHeight;
    camera.aspect = width / Math.max(height, 1);
    camera.updateProjectionMatrix();
    if (renderer) renderer.setSize(width, height);
    labels.setSize(width, height);
  }
  window.addEventListener('resize', resize);
  resize();

  function frame() {
    if (latest && latest !== applied && !paused) {
      applied = latest;
      drawScene(applied);
      drawSources(applied);
      drawJoint(applied);
    }
    drawStatus();
    controls.update();
    if (renderer) renderer.render(scene, camera);
    labels.render(scene, camera);
    requestAnimationFrame(frame);
  }

  // Read-only access for tests and for looking from the browser's console.
  window.tavelinView = Object.freeze({
    get state() { return latest; },       // newest snapshot, as the tool sent it
    get shown() { return applied; },      // the snapshot on screen (older while paused)
    get status() { return status; },      // connecting, waiting, receiving, stopped, ended, lost
    get paused() { return paused; },
    get messages() { return messages; },
    get webgl() { return renderer !== null; },
    // Where a joint of the newest snapshot stands in the scene (metres, Y up).
    displayPosition(avatarIndex, jointName) {
      const avatar = latest && latest.avatars.find((a) => a.index === avatarIndex);
      const joint = avatar && avatar.joints.find((j) => j.name === jointName);
      if (!joint || !joint.p) return null;
      return new THREE.Vector3().fromArray(joint.p).applyMatrix4(conventionMatrix(latest.convention)).toArray();
    },
  });

  connect();
  requestAnimationFrame(frame);
})();
